/*
 * Relays the IM client's login callbacks: each one logs, records the login state in
 * IMLoginInformation and, for most of them, emits a signal of the one relay object. Login and
 * re-login both treat a success as final only at step 3, setting the state before emitting so that
 * a slot reading it sees the new value. Only the first login also refreshes the user's own name
 * card with the stored account. A disconnect only changes the state, and multi-spot and kick-other
 * reports are dropped when they name no device.
 */
#include "IMtool/callback/login_callback.h"

#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_user.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

LoginCallback *LoginCallback::GetInstance()
{
    static LoginCallback instance;
    return &instance;
}

void LoginCallback::OnLoginCallback(const nim::LoginRes &res)
{
    qWarning().noquote() << QStringLiteral("IM登录回调函数，ResCode = %1 login_step = %2")
                                .arg(res.res_code)
                                .arg(res.login_step);
    IMLoginInformation *info = IMLoginInformation::instance();
    if (res.res_code == nim::kNIMResSuccess) {
        // A success at any step other than 3 returns with no state change and no signal; a failure
        // at any step is reported below.
        if (res.login_step != 3)
            return;
        info->setStatus(IMLoginInformation::kStatusLoggedIn);
        const std::string account = info->account();
        // The name card gets the account read from IMLoginInformation before it is handed to the
        // user manager.
        const nim::UserNameCard card = ChangeMyUserNameCard([&](nim::UserNameCard &c) { c.setAccid(account); });
        QXUserManager::UpdateMyUserNameCard(card);
        qWarning().noquote() << QStringLiteral("IM登录回调函数，登录成功   ResCode = %1 ").arg(res.res_code);
        emit GetInstance()->signal_LoginCallback(nim::kNIMResSuccess);
        return;
    }
    info->setStatus(IMLoginInformation::kStatusLoginFailed);
    qWarning().noquote() << QStringLiteral("IM登录回调函数，登录失败   ResCode = %1 ").arg(res.res_code);
    emit GetInstance()->signal_LoginCallback(res.res_code);
}

void LoginCallback::OnReLoginCallback(const nim::LoginRes &res)
{
    qWarning().noquote() << QStringLiteral("IM重登录登录回调函数，ResCode = %1 login_step = %2")
                                .arg(res.res_code)
                                .arg(res.login_step);
    IMLoginInformation *info = IMLoginInformation::instance();
    // Failure is tested first here, but the outcome matches the first login: a failure at any step
    // sets the failed state and passes its code on, and there is no name-card update.
    if (res.res_code != nim::kNIMResSuccess) {
        info->setStatus(IMLoginInformation::kStatusLoginFailed);
        qWarning().noquote() << QStringLiteral("IM登录回调函数，登录失败  ResCode = %1 ").arg(res.res_code);
        emit GetInstance()->signal_LoginCallback(res.res_code);
        return;
    }
    if (res.login_step != 3)
        return;
    info->setStatus(IMLoginInformation::kStatusLoggedIn);
    qWarning().noquote() << QStringLiteral("IM登录回调函数，登录成功   ResCode = %1 ").arg(res.res_code);
    emit GetInstance()->signal_LoginCallback(nim::kNIMResSuccess);
}

void LoginCallback::OnLogoutCallback(nim::NIMResCode code)
{
    qWarning().noquote() << QStringLiteral("IM登出回调函数，登出。Res_code = %1").arg(code);
    // The state becomes logged out whatever the code is.
    IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusLoggedOut);
    emit GetInstance()->signal_LogoutCallback(code);
}

void LoginCallback::OnKickoutCallback(const nim::KickoutRes &res)
{
    qWarning().noquote() << QStringLiteral("IM被提出回调函数，被提出 。client_type =%1 ，kicOutReason =%2")
                                .arg(res.client_type)
                                .arg(res.kick_reason);
    IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusLoggedOut);
    // The SDK's record reaches the slot by reference, so it is valid only while this call waits
    // for the slot.
    emit GetInstance()->signal_KickoutCallback(res);
}

void LoginCallback::OnDisconnectCallback()
{
    qWarning().noquote() << QStringLiteral("IM掉线回调函数， 掉线。");
    // There is no signal here; receivers learn of the lost link only by reading the state.
    IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusDisconnected);
}

void LoginCallback::OnMultispotLoginCallback(const nim::MultiSpotLoginRes &res)
{
    // A report that lists no other client is dropped before logging.
    if (res.other_clients.empty())
        return;
    qWarning().noquote() << QStringLiteral("IM多端登录回调函数，多端登录 ");
    emit GetInstance()->signal_MultispotLoginCallback(res);
}

void LoginCallback::OnKickoutOtherClientCallback(const nim::KickOtherRes &res)
{
    // A failed kick, or one that names no device, is dropped silently.
    if (res.res_code != nim::kNIMResSuccess || res.device_ids.empty())
        return;
    qWarning().noquote() << QStringLiteral("IM多端踢下线回调函数，被其他端踢下线  ");
    emit GetInstance()->signal_KickoutOtherClientCallback(res);
}

} // namespace nim_varorudez
