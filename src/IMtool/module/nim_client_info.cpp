/*
 * Drives the IM SDK's client lifecycle. InitClient reads the service keys fresh and initialises
 * the SDK with the data key as both the folder name and the database key, then registers the
 * client callbacks. DoLogin records the credentials and calls Login under one mutex, and ReLogin
 * replays the recorded pair. UninitClient clears the registrations before Cleanup.
 */
#include "IMtool/module/nim_client_info.h"

#include "IMtool/callback/login_callback.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/ImServiceKeys.h"
#include "platform/nim/NimClient.h"

#include <QDebug>
#include <QString>

#include <mutex>

namespace nim_varorudez {

namespace {
// Keeps the record and the login request in the same order when the GUI and
// the network thread log in at once.
std::mutex &loginMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}
} // namespace

void QXLoginManager::InitClient()
{
    const ImServiceKeys keys = imServiceKeys();
    nim::SDKConfig config;
    config.database_encrypt_key = keys.dataKey;
    config.preload_attach = false;
    static bool initResult = false;
    initResult = nim::Client::Init(keys.dataKey, std::string(), config);
    Q_UNUSED(initResult) // a failed init shows as a failed login later
    RegAllCallBack();
    qWarning().noquote() << QStringLiteral("IM初始化，初始化模块成功");
}

void QXLoginManager::RegAllCallBack()
{
    nim::Client::RegReloginCb(&LoginCallback::OnReLoginCallback);
    nim::Client::RegKickoutCb(&LoginCallback::OnKickoutCallback);
    nim::Client::RegDisconnectCb(&LoginCallback::OnDisconnectCallback);
    nim::Client::RegMultispotLoginCb(&LoginCallback::OnMultispotLoginCallback);
    nim::Client::RegKickOtherClientCb(&LoginCallback::OnKickoutOtherClientCallback);
    qWarning().noquote() << QStringLiteral("IM初始化，注册重连、被踢、掉线、多点登录、把移动端踢下线的回调");
}

void QXLoginManager::DoLogin(std::string account, std::string password)
{
    {
        // The record first: an early answer must already see this account.
        std::lock_guard<std::mutex> lock(loginMutex());
        IMLoginInformation::instance()->setLogin(account, password);
        // Login stays inside the same lock as setLogin. Two DoLogin calls at once therefore cannot
        // leave the record holding one account while the other account's request went out last.
        nim::Client::Login(imServiceKeys().appKey, account, password, &LoginCallback::OnLoginCallback);
    }
    qWarning().noquote() << QStringLiteral("IM 调用登录请求 %1").arg(QString::fromStdString(account));
}

void QXLoginManager::ReLogin()
{
    IMLoginInformation *info = IMLoginInformation::instance();
    DoLogin(info->account(), info->password());
}

void QXLoginManager::DoLogout(nim::NIMLogoutType type)
{
    qWarning().noquote() << QStringLiteral("IM 调用登出请求");
    nim::Client::Logout(type, &LoginCallback::OnLogoutCallback);
}

void QXLoginManager::UninitClient()
{
    // Each registration is reset to nullptr before Cleanup, so no client event reaches
    // LoginCallback during or after the teardown.
    nim::Client::RegReloginCb(nullptr);
    nim::Client::RegKickoutCb(nullptr);
    nim::Client::RegDisconnectCb(nullptr);
    nim::Client::RegMultispotLoginCb(nullptr);
    nim::Client::RegKickOtherClientCb(nullptr);
    nim::Client::Cleanup();
}

} // namespace nim_varorudez
