// The account session's connecting and login road, heartbeat and IM account
// registration (see UserSelf.cpp for the list of the class's files).

#include "CommunicationWithServer/UserSelf.h"

#include "platform/os/QueuedCall.h"
#include "protocolbuf/Agreement.pb.h"
#include "CommunicationWithServer/ReplyDispatcher.h"
#include "CommunicationWithServer/Scheduler.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/WireText.h"
#include "CommunicationWithServer/UserSelfParts.h"
#include "InformationHanding/ServiceConfig.h"
#include "InformationHanding/SystemInformation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <thread>


namespace {

// 32 characters of a fresh UUID, after its opening brace.
std::string newSignature()
{
    // QUuid's text form is braced, so taking 32 characters from index 1 keeps the hyphens and
    // drops the last four hex digits and the closing brace. Each call gives a new value.
    return QUuid::createUuid().toString().mid(1, 32).toStdString();
}

// The password as the login request carries it: the MD5 digest of its
// Latin-1 bytes, Base64 without the trailing "=".
std::string passwordDigestText(const QString &password)
{
    // An MD5 digest is 16 bytes, which Base64 writes as 24 characters ending in two padding signs,
    // so the loop leaves 22 characters.
    QByteArray b64 = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toBase64();
    while (b64.endsWith('='))
        b64.chop(1);
    return b64.toStdString();
}

// The account service's port: "port" of "internet.ini" (80 without it), then
// the settings' "Port" when that is not 0. 0 means unusable.
int configuredPort(int settingsPort)
{
    // Worked cases: with no ini file and settings 0 the result is 80. With ini port "abc" and
    // settings 0 it is 0. With ini 8080 and settings 9000 it is 9000. Any result outside 1..65535,
    // such as 70000, becomes 0.
    int port = 80;
    if (QFile::exists(ServiceConfig::fileName())) {
        QSettings ini(ServiceConfig::fileName(), QSettings::IniFormat);
        const QVariant v = ini.value(QStringLiteral("port"));
        if (v.isValid()) {
            bool ok = false;
            port = v.toString().trimmed().toInt(&ok);
            if (!ok)
                port = 0;
        }
    }
    if (settingsPort != 0)
        port = settingsPort;
    return (port >= 1 && port <= 65535) ? port : 0;
}

// Log lines for refused logins, picked by index through kVerifyTable. The last entry has no table
// row and serves as the fallback.
const char *const kVerifyLines[] = {
    "UserSelf :OnVerifyResponseMsg 128   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：UpdateVersion 客户端版本过旧",
    "UserSelf :OnVerifyResponseMsg 109   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：MsgError 连接数据中心异常 ",
    "UserSelf :OnVerifyResponseMsg 131   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：LoginFail 登录失败",
    "UserSelf :OnVerifyResponseMsg 125   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：UserCenterSystemExceptions 用户中心系统异常",
    "UserSelf :OnVerifyResponseMsg 121   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：AccountOrPasswordError 账号或者密码错误",
    "UserSelf :OnVerifyResponseMsg 138   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：UnknownError 未知错误",
};

// Pairs an error_des value of the verify reply with the code emitted to the UI and the index of
// its line in kVerifyLines.
struct VerifyRefusal {
    int errorDes;
    ClientProtocol::ERRORCODE code;
    int line;
};

const VerifyRefusal kVerifyTable[] = {
    {10001, ClientProtocol::UpdateVersion, 0},
    {10010, ClientProtocol::MsgError, 1},
    {10011, ClientProtocol::LoginFail, 2},
    {10012, ClientProtocol::UserCenterSystemExceptions, 3},
    {10013, ClientProtocol::AccountOrPasswordError, 4},
};

} // namespace

// Issues one asynchronous connect and reports only whether it was issued; the result arrives later
// through OnConnect, OnAttemptConnect or the error handlers. Returns false without a transport,
// with an unusable port, or when AsyncConnect refuses.
bool UserSelf::StartConnect()
{
    const std::shared_ptr<Scheduler> s = link();
    if (!s)
        return false;
    // The settings store belongs to the GUI thread; a reconnection attempt on
    // the network thread uses the value read there last.
    if (QThread::currentThread() == thread())
        m_settingsPort.store(SystemInformation::instance()->Port);

    // OnConnect and the error handlers take this same mutex, so they can only read the attempt
    // number after attemptMade has recorded it.
    std::lock_guard<std::mutex> lock(m_linkStateMutex);
    // While reconnecting the transport keeps the signature the server knows
    // this session by, and so does the login request.
    if (!m_linkState.reconnecting()) {
        // The new signature goes into the process-wide slot under its own mutex before the
        // transport is given it, so both hold the same value.
        const std::string sig = newSignature();
        {
            std::lock_guard<std::mutex> globalLock(userself::globalMutex());
            userself::globalSignature() = sig;
        }
        s->SetSignature(sig.c_str());
    }
    std::string address;
    int port = 0;
    if (!connectTarget(&address, &port))
        return false;
    // AsyncConnect fills in the number of the attempt it started. Recording it lets later reports
    // be matched to this attempt.
    std::uint64_t attempt = 0;
    if (!s->AsyncConnect(address, port, &attempt))
        return false;
    m_linkState.attemptMade(attempt);
    return true;
}

// Shared by StartConnect and reconnection attempts. Besides the target, it refreshes the IM
// password that OnRegistNeteaseResponse uses. The address is filled in even when the port is 0 and
// the result is false.
bool UserSelf::connectTarget(std::string *address, int *port)
{
    const std::shared_ptr<Scheduler> s = link();
    if (!s)
        return false;
    // Only the first interface with a hardware address is logged; nothing else here uses it.
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        if (!i.hardwareAddress().isEmpty()) {
            qDebug().noquote() << QStringLiteral("mac:") + i.hardwareAddress();
            break;
        }
    }
    *port = configuredPort(m_settingsPort.load());
    // A port of 0 is handed to domain2ip as 80, although the function still returns false for it.
    const ServiceConfig config = ServiceConfig::load();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_imPassword = config.imPassword;
    }
    *address =
        s->domain2ip(config.host.toStdString(), *port == 0 ? 80 : *port, config.fallbackAddress.toStdString());
    logLine(QStringLiteral("#################UserSelf :StartConnect IP:%1").arg(QString::fromStdString(*address)));
    logLine(QStringLiteral("#################UserSelf :StartConnect PORT:%1").arg(*port));
    return *port != 0;
}

// The connect report carries no attempt number, so it is credited to the latest attempt made.
void UserSelf::OnConnect()
{
    std::uint64_t attempt = 0;
    {
        std::lock_guard<std::mutex> lock(m_linkStateMutex);
        attempt = m_linkState.currentAttempt();
    }
    OnAttemptConnect(attempt);
}

void UserSelf::OnAttemptConnect(std::uint64_t attempt)
{
    // For the rest of this call the thread is marked as handling this attempt's sign-in; the
    // previous mark is restored on return.
    const SignInScope scope(*this, &attempt);
    logLine(QStringLiteral("************************UserSelf: OnConnect 483 成功连接服务器************************"));
    LinkReconnection::Outcome out;
    {
        std::lock_guard<std::mutex> lock(m_linkStateMutex);
        out = m_linkState.connected(attempt);
    }
    // The reconnection has ended before the signature goes: a loss of the
    // new link, even on this first write, starts the next one.
    afterDecision(out, ClientProtocol::LinkLost);
    // When the link state does not accept this attempt's connect, no signature is sent, no receive
    // starts and no signal is emitted.
    if (!out.accepted)
        return;
    if (const auto s = link()) {
        // The signature is the first write on the new link, and it is sent before receiving
        // starts.
        s->SendSignatureStr();
        s->StartReceive();
    }
    // Pending lesson calls are handled before either signal. A session not yet logged in gets
    // signal_connected; a logged-in one whose link came back gets signal_linkBack.
    lessonCallsAfterReturn();
    if (m_loginState.load() != kLoggedIn)
        emit signal_connected();
    else
        emit signal_linkBack();
}

// login_type 0 sends a login and 1 a logout. Any other value builds the message but sends nothing
// and leaves the state unchanged.
void UserSelf::RequstLogin(ClientProtocol::LoginInformation info)
{
    const QString version = SystemInformation::instance()->versionOrDefault();
    LoginRequestMsg msg;
    msg.set_client_version(toWireUtf8(version));
    msg.set_user_unique_key(connectionSignature());
    msg.set_login_dev_type(info.login_dev_type);
    msg.set_login_type(info.login_type);
    if (info.login_type == 0) {
        // The state changes before the request goes out, so a fast reply finds kLoginSent.
        m_loginState.store(kLoginSent);
        // The typed password is not kept: only its digest leaves, on the wire.
        msg.set_account(toWireUtf8(info.account));
        msg.set_pswd(passwordDigestText(info.pswd));
        msg.set_ip(toWireUtf8(info.ip));
        msg.set_ip_home(toWireLocal8Bit(info.ip_home));
        msg.set_change_time(qint64(info.change_time));
        // The pending value is the sign-in number that both the time-out and the verify reply
        // compare against; 0 means nothing is waiting.
        m_loginPending.store(reportSignIn());
        const int ms = timings().loginReplyMs;
        // A previous timer would fire a false time-out for this request.
        onGuiThread([this, ms] {
            stopLoginTimer();
            auto *timer = new QTimer(this);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, &UserSelf::slot_LoginTimeOut);
            m_loginTimer = timer;
            timer->start(ms);
        });
        send(msg);
        logLine(QStringLiteral("************************UserSelf :RequstLogin 60  logining 正在登陆************************"));
    } else if (info.login_type == 1) {
        // A logout starts no timer and leaves m_loginPending as it was.
        m_loginState.store(kLogoutSent);
        msg.set_userid(info.userid);
        send(msg);
        logLine(QStringLiteral("************************UserSelf :RequstLogin 69 logout 正在登出************************"));
    }
}

// Must run on the GUI thread, which owns the timer. deleteLater rather than delete because
// slot_LoginTimeOut calls this from the timer's own timeout.
void UserSelf::stopLoginTimer()
{
    if (m_loginTimer) {
        m_loginTimer->stop();
        m_loginTimer->deleteLater();
        m_loginTimer = nullptr;
    }
}

void UserSelf::slot_LoginTimeOut()
{
    stopLoginTimer();
    // exchange(0) takes the pending sign-in at most once. If a verify reply has already cleared
    // it, this reads 0 and emits nothing. A sign-in that has since ended is dropped as well.
    const std::uint64_t pending = m_loginPending.exchange(0);
    if (pending == 0 || !isCurrentSignIn(pending))
        return;
    emit Signal_ErrorLoginOut(ClientProtocol::LoginTimeOut);
}

void UserSelf::OnVerifyResponseMsg(const VerifyResponseMsg &m)
{
    // The reply ends its own sign-in's wait only: after the user's close a
    // new sign-in's login may be waiting.
    const std::uint64_t signIn = reportSignIn();
    // The wait is cleared only if it still holds this reply's sign-in. For example, pending 5 with
    // a reply of sign-in 5 becomes 0, while pending 6 from a newer sign-in stays for its own reply
    // or time-out.
    std::uint64_t waiting = signIn;
    m_loginPending.compare_exchange_strong(waiting, 0);
    // The timer is stopped only if this sign-in is still current, so a newer login's timer keeps
    // running.
    onGuiThread([this, signIn] {
        if (isCurrentSignIn(signIn))
            stopLoginTimer();
    });
    // Any result other than 1 counts as a refusal.
    if (m.result() != 1) {
        m_loginState.store(kLoginFailed);
        // Index 5 and UnknownError stay in place when error_des is absent or matches no table row.
        int line = 5;
        ClientProtocol::ERRORCODE code = ClientProtocol::UnknownError;
        if (m.has_error_des()) {
            for (const VerifyRefusal &r : kVerifyTable) {
                if (r.errorDes == m.error_des()) {
                    code = r.code;
                    line = r.line;
                }
            }
        }
        logLine(QString::fromUtf8(kVerifyLines[line]));
        emit Signal_ErrorWarm(code);
        return;
    }
    // On success the profile is overwritten from the reply. qq, sex, icon and dl_url are read with
    // the local 8-bit helper, the rest as UTF-8.
    m_id = m.userid();
    m_idText = QString::number(m.userid());
    m_name = fromWireUtf8(m.name());
    m_mail = fromWireUtf8(m.mail());
    m_mobile = fromWireUtf8(m.mobile());
    m_zodiac = fromWireUtf8(m.zodiac());
    m_nickname = fromWireUtf8(m.nickname());
    m_qq = fromWireLocal8Bit(m.qq());
    m_sex = fromWireLocal8Bit(m.sex());
    m_icon = fromWireLocal8Bit(m.icon());
    m_dl_url = fromWireLocal8Bit(m.dl_url());

    if (const auto p = peers()) {
        p->setAvUser(m_idText, m_nickname);
        SelfNameCardFields card;
        card.name = m_nickname;
        card.mail = m_mail;
        card.mobile = m_mobile;
        card.signature = m_zodiac;
        card.icon = m_icon;
        // "f" gives 2, "m" gives 1, and anything else, including empty, gives 0.
        card.gender = m_sex == QLatin1String("f") ? 2 : (m_sex == QLatin1String("m") ? 1 : 0);
        p->setSelfNameCard(card);
    }
    emit Signal_LoginSuccess();
    logLine(QStringLiteral("*******************UserSelf :OnVerifyResponseMsg 100   登陆信息反馈：用户获取信息个人信息  登录 成功******************"));
}

// dbkey is always -1. The class IDs of both classrooms and public courses are copied under
// m_mutex.
void UserSelf::SendHeartBeat()
{
    HeartBeatRequest msg;
    msg.set_userid(m_id);
    msg.set_dbkey(-1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &c : m_classrooms)
            msg.add_classid(c.ClassID);
        for (const auto &c : m_publicCourses)
            msg.add_classid(c.ClassID);
    }
    // Asked again once the link is back (signal_linkBack).
    if (!writeLessonCall(HeartBeatCall, 0, msg))
        logLine(QStringLiteral("SendHeartBeat 心跳请求未能发送：没有连接，连接恢复后重新请求"));
}

bool UserSelf::classStatusIsCurrent() const
{
    // Answers come in the order of their requests: one still on its way was
    // written after the one answered now.
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::none_of(m_writtenCalls.begin(), m_writtenCalls.end(),
                        [](const WrittenCall &w) { return w.call == HeartBeatCall; });
}

void UserSelf::OnHeartBeatResponse(const HeartBeatResponse &m)
{
    // The answered call leaves the written list before any status is emitted.
    takeAnsweredCall(HeartBeatCall, 0);
    // A reply for another user is only logged; m_id is kept and the statuses are still emitted.
    if (m.userid() != m_id)
        logLine(QStringLiteral("OnHeartBeatResponse  心跳消息反馈的用户与登录用户不同，保留登录用户"));
    // The list is copied under the lock and the signals are emitted after it is released.
    ClassroomList classes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        classes = m_classrooms;
    }
    for (const ClassStatusMsg &s : m.classstatuslist()) {
        ClientProtocol::ClassRoomStatus status;
        status.ClassID = s.classid();
        status.OnlineNum = s.onlinenum();
        status.status = s.status();
        // Names come only from m_classrooms. Public courses and unknown IDs are emitted with an
        // empty name, and with repeated IDs the last match wins.
        for (const auto &c : classes) {
            if (c.ClassID == s.classid())
                status.CourseName = c.CourseName;
        }
        emit Signal_classStatusChange(status);
    }
    logLine(QStringLiteral("OnHeartBeatResponse  心跳消息反馈 ClassCount = %1").arg(m.classstatuslist_size()));
}

// Sends the request without waiting; OnRegistNeteaseResponse handles the answer.
void UserSelf::Requestregist(qint64 userId, const QString &nickname)
{
    RegistNeteaseRequest msg;
    msg.set_userid(userId);
    msg.set_nickname(toWireUtf8(nickname));
    send(msg);
    logLine(QStringLiteral("Requestregist 559  register yunxin"));
}

void UserSelf::OnRegistNeteaseResponse(const RegistNeteaseResponse &m)
{
    // Result 1 signs in to IM with the password connectTarget last read, and 0 raises
    // ImRegisterFailed. Any other result does nothing.
    if (m.result() == 1) {
        QString password;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            password = m_imPassword;
        }
        if (const auto p = peers())
            p->imLogin(m_idText, password);
    } else if (m.result() == 0) {
        emit Signal_ErrorWarm(ClientProtocol::ImRegisterFailed);
    }
}
