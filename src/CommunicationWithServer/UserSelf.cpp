#include "CommunicationWithServer/UserSelf.h"

#include "platform/os/QueuedCall.h"
#include "protocolbuf/Agreement.pb.h"
#include "CommunicationWithServer/ReplyDispatcher.h"
#include "CommunicationWithServer/Scheduler.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/WireText.h"
#include "CustomControls/BaseTipWidget.h"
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

std::mutex &globalMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

std::shared_ptr<UserSelf> &globalSession()
{
    static auto *p = new std::shared_ptr<UserSelf>;
    return *p;
}

std::string &globalSignature()
{
    static auto *s = new std::string;
    return *s;
}

// A macro, not a function: every line names the code that wrote it.
#define logLine(text) qWarning().noquote() << (text)

// 32 characters of a fresh UUID, after its opening brace.
std::string newSignature()
{
    return QUuid::createUuid().toString().mid(1, 32).toStdString();
}

// The password as the login request carries it: the MD5 digest of its
// Latin-1 bytes, Base64 without the trailing "=".
std::string passwordDigestText(const QString &password)
{
    QByteArray b64 = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toBase64();
    while (b64.endsWith('='))
        b64.chop(1);
    return b64.toStdString();
}

// The account service's port: "port" of "internet.ini" (80 without it), then
// the settings' "Port" when that is not 0. 0 means unusable.
int configuredPort(int settingsPort)
{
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

const char *const kVerifyLines[] = {
    "UserSelf :OnVerifyResponseMsg 128   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：UpdateVersion 客户端版本过旧",
    "UserSelf :OnVerifyResponseMsg 109   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：MsgError 连接数据中心异常 ",
    "UserSelf :OnVerifyResponseMsg 131   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：LoginFail 登录失败",
    "UserSelf :OnVerifyResponseMsg 125   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：UserCenterSystemExceptions 用户中心系统异常",
    "UserSelf :OnVerifyResponseMsg 121   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：AccountOrPasswordError 账号或者密码错误",
    "UserSelf :OnVerifyResponseMsg 138   登陆信息反馈：登陆信息反馈:用户登陆失败 失败原因：UnknownError 未知错误",
};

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

UserSelf::UserSelf()
    : QObject(nullptr),
      User(0, QString(), QString()),
      m_dispatcher(std::make_unique<ReplyDispatcher>()),
      m_scheduler(std::make_shared<Scheduler>())
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    qRegisterMetaType<ChatRoomMemberList>("ChatRoomMemberList");
    qRegisterMetaType<std::string>("std::string");
}

UserSelf::~UserSelf() = default;

std::shared_ptr<UserSelf> UserSelf::instance()
{
    std::lock_guard<std::mutex> lock(globalMutex());
    return globalSession();
}

void UserSelf::setInstance(std::shared_ptr<UserSelf> session)
{
    std::lock_guard<std::mutex> lock(globalMutex());
    globalSession() = std::move(session);
}

std::string UserSelf::connectionSignature()
{
    std::lock_guard<std::mutex> lock(globalMutex());
    return globalSignature();
}

void UserSelf::setPeers(std::shared_ptr<SessionPeers> peers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_peers = std::move(peers);
}

std::shared_ptr<SessionPeers> UserSelf::peers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peers;
}

void UserSelf::setTimings(const SessionTimings &timings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timings = timings;
}

SessionTimings UserSelf::timings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timings;
}

std::shared_ptr<UserSelf> UserSelf::self()
{
    return std::static_pointer_cast<UserSelf>(shared_from_this());
}

std::shared_ptr<Scheduler> UserSelf::link() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_scheduler;
}

bool UserSelf::send(const google::protobuf::Message &message)
{
    const std::shared_ptr<Scheduler> s = link();
    return s && s->SendMessage(message);
}

void UserSelf::onGuiThread(std::function<void()> f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        queueCall(this, std::move(f));
}

void UserSelf::RegisterCallbacks()
{
    if (const auto s = link())
        s->SetReceiver(weak_from_this());
    const std::shared_ptr<UserSelf> me = self();
    ReplyDispatcher &d = *m_dispatcher;
#define QX_BIND(Type, Handler) \
    d.registerHandler<Type>([me](const Type &m) { me->Handler(m); })
    QX_BIND(VerifyResponseMsg, OnVerifyResponseMsg);
    QX_BIND(UserDataResponseMsg, OnUserDataResponseMsg);
    QX_BIND(LoginOfflineNotifyResponseMsg, OnLoginOfflineNotifyResponseMsg);
    QX_BIND(AccessLessonResponse, OnAccessLessonResponse);
    QX_BIND(HeartBeatResponse, OnHeartBeatResponse);
    QX_BIND(EnterLessonResponse, OnEnterLessonResponse);
    QX_BIND(StartLessonResponse, OnStartLessonResponse);
    QX_BIND(InnerStartLenssonResponse, OnInnerStartLenssonResponse);
    QX_BIND(RegistNeteaseResponse, OnRegistNeteaseResponse);
    QX_BIND(ClassFunctionFlagResponse, OnClassFunctionFlagResponse);
    QX_BIND(PublicCourseClassResponse, OnPublicCourseClassResponse);
    QX_BIND(UserDataUpataResponse, OnUserDataUpataResponse);
    QX_BIND(EnterLessonV2Response, OnEnterLessonV2Response);
    QX_BIND(ClassFunctionFlagV2Response, OnClassFunctionFlagV2Response);
    QX_BIND(ClassStudentOnWheatResponse, OnClassStudentOnWheatResponse);
    QX_BIND(ClassStudentOnWheatSuccessResponse, OnClassStudentOnWheatSuccessResponse);
    QX_BIND(::OnWheatOrderAndStatusResponse, OnWheatOrderAndStatusResponse);
    QX_BIND(OffWheatResponse, OnOffWheatResponse);
#undef QX_BIND
}

bool UserSelf::StartConnect()
{
    const std::shared_ptr<Scheduler> s = link();
    if (!s)
        return false;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        if (!i.hardwareAddress().isEmpty()) {
            qDebug().noquote() << QStringLiteral("mac:") + i.hardwareAddress();
            break;
        }
    }

    // While reconnecting the transport keeps the signature the server knows
    // this session by, and so does the login request.
    if (!m_reconnecting.load()) {
        const std::string sig = newSignature();
        {
            std::lock_guard<std::mutex> lock(globalMutex());
            globalSignature() = sig;
        }
        s->SetSignature(sig.c_str());
    }

    // The settings store belongs to the GUI thread; a reconnection attempt on
    // the network thread uses the value read there last.
    if (QThread::currentThread() == thread())
        m_settingsPort.store(SystemInformation::instance()->Port);
    const int port = configuredPort(m_settingsPort.load());

    const ServiceConfig config = ServiceConfig::load();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_imPassword = config.imPassword;
    }
    const std::string address =
        s->domain2ip(config.host.toStdString(), port == 0 ? 80 : port, config.fallbackAddress.toStdString());
    logLine(QStringLiteral("#################UserSelf :StartConnect IP:%1").arg(QString::fromStdString(address)));
    logLine(QStringLiteral("#################UserSelf :StartConnect PORT:%1").arg(port));
    if (port == 0)
        return false;
    return s->AsyncConnect(address, port);
}

void UserSelf::CloseConnect()
{
    if (const auto s = link())
        s->CloseConnect();
}

void UserSelf::shutdownNetwork()
{
    m_shutDown.store(true);
    std::shared_ptr<Scheduler> s;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        s.swap(m_scheduler);
    }
    if (!s)
        return;
    s->CloseConnect();
    // The network thread may be waiting on this thread to deliver a report:
    // release the transport elsewhere and keep delivering meanwhile.
    std::atomic<bool> done{false};
    std::thread releaser([&s, &done] {
        s.reset();
        done.store(true);
    });
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    releaser.join();
    onGuiThread([this] {
        discardReconnectTimer();
        stopLoginTimer();
    });
    // With the network thread gone no handler runs: dropping them ends the
    // references they hold, so the session can be freed.
    std::unique_ptr<ReplyDispatcher> handlers = std::make_unique<ReplyDispatcher>();
    handlers.swap(m_dispatcher);
}

void UserSelf::OnConnect()
{
    logLine(QStringLiteral("************************UserSelf: OnConnect 483 成功连接服务器************************"));
    if (const auto s = link()) {
        s->SendSignatureStr();
        s->StartReceive();
    }
    if (m_reconnecting.exchange(false)) {
        m_reconnectCount.store(0);
        onGuiThread([this] { discardReconnectTimer(); });
    }
    if (m_loginState.load() != kLoggedIn)
        emit signal_connected();
}

void UserSelf::OnMessage(const google::protobuf::Message &message)
{
    m_dispatcher->dispatch(message);
}

void UserSelf::OnError(const ClientProtocol::ERRORCODE &code)
{
    if (m_shutDown.load())
        return;
    if (code == ClientProtocol::LinkLost && m_reconnectCount.load() <= timings().reconnectAttempts - 2) {
        // A read and a write can both see the loss: one reconnection only.
        if (!m_reconnecting.exchange(true))
            startReconnection();
        return;
    }
    if (!m_reconnecting.load())
        emit Signal_ErrorWarm(code);
}

void UserSelf::startReconnection()
{
    const int tick = timings().reconnectTickMs;
    onGuiThread([this, tick] {
        discardReconnectTimer();
        if (!m_reconnecting.load())
            return;
        auto *timer = new QTimer(this);
        timer->setInterval(tick);
        connect(timer, &QTimer::timeout, this, &UserSelf::slot_ReConnectStart);
        m_reconnectTimer = timer;
        timer->start();
    });
    StartConnect();
}

void UserSelf::discardReconnectTimer()
{
    if (m_reconnectTimer) {
        m_reconnectTimer->stop();
        m_reconnectTimer->deleteLater();
        m_reconnectTimer = nullptr;
    }
}

void UserSelf::slot_ReConnectStart()
{
    if (!m_reconnecting.load()) {
        // The link came back between the tick and its handling.
        discardReconnectTimer();
        return;
    }
    if (m_reconnectCount.load() <= timings().reconnectAttempts - 2) {
        ++m_reconnectCount;
        StartConnect();
        return;
    }
    m_reconnecting.store(false);
    m_reconnectCount.store(0);
    discardReconnectTimer();
    emit Signal_SyncErrorWarm(ClientProtocol::LinkLost);
}

bool UserSelf::hasLoginTimer() const
{
    return !m_loginTimer.isNull();
}

bool UserSelf::hasReconnectTimer() const
{
    return !m_reconnectTimer.isNull();
}

BaseTipWidget *UserSelf::tipBox() const
{
    return m_tipBox.data();
}

void UserSelf::RequstLogin(ClientProtocol::LoginInformation info)
{
    const QString version = SystemInformation::instance()->versionOrDefault();
    LoginRequestMsg msg;
    msg.set_client_version(toWireUtf8(version));
    msg.set_user_unique_key(connectionSignature());
    msg.set_login_dev_type(info.login_dev_type);
    msg.set_login_type(info.login_type);
    if (info.login_type == 0) {
        m_loginState.store(kLoginSent);
        // The typed password is not kept: only its digest leaves, on the wire.
        msg.set_account(toWireUtf8(info.account));
        msg.set_pswd(passwordDigestText(info.pswd));
        msg.set_ip(toWireUtf8(info.ip));
        msg.set_ip_home(toWireLocal8Bit(info.ip_home));
        msg.set_change_time(qint64(info.change_time));
        m_loginPending.store(true);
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
        m_loginState.store(kLogoutSent);
        msg.set_userid(info.userid);
        send(msg);
        logLine(QStringLiteral("************************UserSelf :RequstLogin 69 logout 正在登出************************"));
    }
}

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
    if (!m_loginPending.exchange(false))
        return;
    emit Signal_ErrorLoginOut(ClientProtocol::LoginTimeOut);
}

void UserSelf::OnVerifyResponseMsg(const VerifyResponseMsg &m)
{
    m_loginPending.store(false);
    onGuiThread([this] { stopLoginTimer(); });
    if (m.result() != 1) {
        m_loginState.store(kLoginFailed);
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
        card.gender = m_sex == QLatin1String("f") ? 2 : (m_sex == QLatin1String("m") ? 1 : 0);
        p->setSelfNameCard(card);
    }
    emit Signal_LoginSuccess();
    logLine(QStringLiteral("*******************UserSelf :OnVerifyResponseMsg 100   登陆信息反馈：用户获取信息个人信息  登录 成功******************"));
}

void UserSelf::OnUserDataResponseMsg(const UserDataResponseMsg &m)
{
    if (m.code_result() != 1) {
        m_loginState.store(kLoginFailed);
        emit Signal_ErrorWarm(ClientProtocol::UserDataFailed);
        logLine(QStringLiteral("UserSelf :OnUserDataResponseMsg 257  Getlessondate: failed  课堂用户课程数据关联反馈消息失败"));
        return;
    }
    ClassroomList classes;
    ClassroomLists lists;
    for (const ClassInfomationMsg &c : m.class_info_list()) {
        ClientProtocol::ClassroomIdentify r;
        r.ClassID = c.classid();
        r.ClassName = fromWireUtf8(c.classname());
        r.CourseName = fromWireUtf8(c.coursename());
        r.briefing = fromWireUtf8(c.briefing());
        r.icon = fromWireUtf8(c.icon());
        r.power = c.power();
        r.freetype = c.freetype();
        r.ChatRoomId = c.chatroomid();
        classes.append(r);
        (r.power == 1 ? lists.teaching : lists.learning).append(r);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_publicCourses.clear();
        m_classrooms = classes;
        m_classroomLists = lists;
    }
    emit Signal_HaveLoadedAllClassrooms();
    m_loginState.store(kLoggedIn);
    logLine(QStringLiteral("**************UserSelf :OnUserDataResponseMsg 253  Getlessondate: succeed  课堂用户课程数据关联反馈消息成功*************"));
}

void UserSelf::OnLoginOfflineNotifyResponseMsg(const LoginOfflineNotifyResponseMsg &)
{
    emit Signal_ErrorWarm(ClientProtocol::LoginElsewhere);
}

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
    send(msg);
}

void UserSelf::OnHeartBeatResponse(const HeartBeatResponse &m)
{
    if (m.userid() != m_id)
        logLine(QStringLiteral("OnHeartBeatResponse  心跳消息反馈的用户与登录用户不同，保留登录用户"));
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
        for (const auto &c : classes) {
            if (c.ClassID == s.classid())
                status.CourseName = c.CourseName;
        }
        emit Signal_classStatusChange(status);
    }
    logLine(QStringLiteral("OnHeartBeatResponse  心跳消息反馈 ClassCount = %1").arg(m.classstatuslist_size()));
}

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

void UserSelf::RequestPublicCourseClass(qint64 userId, int page, int pageSize)
{
    PublicCourseClassRequest msg;
    msg.set_userid(userId);
    msg.set_page(page);
    msg.set_pagesize(pageSize);
    send(msg);
    logLine(QStringLiteral("RequestPublicCourseClass 发送公开课数据请求消息 请求第%1页").arg(page));
}

void UserSelf::OnPublicCourseClassResponse(const PublicCourseClassResponse &m)
{
    if (m.result() != 1) {
        logLine(QStringLiteral("UserSelf::OnPublicCourseClassResponse 错误描述： %1").arg(fromWireLocal8Bit(m.errdes())));
        QString why;
        switch (m.errcode()) {
        case 0: why = QStringLiteral("无措"); break;
        case 1: why = QStringLiteral("数据全部取完"); break;
        case 2: why = QStringLiteral("获取数据错误"); break;
        default: why = QStringLiteral("未知错误"); break;
        }
        logLine(QStringLiteral("OnPublicCourseClassResponse 获取公开课数据失败 失败原因： ") + why);
        return;
    }
    logLine(QStringLiteral("UserSelf::OnPublicCourseClassResponse 接收公开课数据成功"));
    logLine(QStringLiteral("OnPublicCourseClassResponse 接收公开课数据 ：%1").arg(m.pubcourseclass_size()));
    if (m.pubcourseclass_size() == 8) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_publicCoursePage = m_publicCoursePage + 1;
    }

    ClientProtocol::ClassroomIdentify work;
    for (const PublicClassInfo &info : m.pubcourseclass()) {
        work.briefing = fromWireLocal8Bit(info.intro());
        work.CourseName = fromWireUtf8(info.title());
        work.icon = fromWireLocal8Bit(info.cover());
        work.freetype = info.feetype();
        for (const PublicCourseClassInfo &cc : info.courseclass()) {
            work.ChatRoomId = cc.chatroomid();
            work.ClassID = cc.id();
            work.ClassName = QString::number(cc.classnum());
            work.startTime = fromWireLocal8Bit(cc.starttime());
            work.endTime = fromWireLocal8Bit(cc.enttime());
            work.createTime = fromWireLocal8Bit(cc.createtime());
            bool added = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const bool known = std::any_of(m_publicCourses.begin(), m_publicCourses.end(),
                                               [&](const auto &c) { return c.ClassID == work.ClassID; });
                if (!known) {
                    m_publicCourses.append(work);
                    added = true;
                }
            }
            if (added) {
                emit signal_publicInfo(work);
                logLine(QStringLiteral("OnPublicCourseClassResponse 添加公开课信息"));
            }
        }
    }
}

void UserSelf::OnUserDataUpataResponse(const UserDataUpataResponse &)
{
}

void UserSelf::RequestSearchCourse(const QString &text)
{
    // The search request has no message on the wire.
    (void)toWireLocal8Bit(text);
}

UserSelf::ClassroomLists UserSelf::classroomList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_classroomLists;
}

ClassroomList UserSelf::allClassrooms() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_classrooms;
}

int UserSelf::publicCoursePage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_publicCoursePage;
}

void UserSelf::setPublicCoursePage(int page)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_publicCoursePage = page;
}

ClassroomList UserSelf::searchClassroomList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_publicCourses;
}

ClientProtocol::ClassroomIdentify UserSelf::currentClass() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentClass;
}

ClientProtocol::FunctionSwitch UserSelf::functionSwitch() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_functionSwitch;
}

// ---- Lesson road -------------------------------------------------------

bool UserSelf::RequestAccessClass(ClientProtocol::ClassroomIdentify classroom)
{
    classroom.enterStatus = 100;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_currentClass = classroom;
    }
    logLine(QStringLiteral("RequestAccessClass  正在请求进入教室: 教室id : %1  课程名为: %2")
                .arg(classroom.ClassID)
                .arg(classroom.CourseName + classroom.ClassName));
    AccessLessonRequest msg;
    msg.set_classid(classroom.ClassID);
    msg.set_userid(classroom.userid);
    msg.set_dbkey(-1);
    return send(msg);
}

void UserSelf::OnAccessLessonResponse(const AccessLessonResponse &m)
{
    ClientProtocol::ClassroomIdentify entering;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m.classid() != m_currentClass.ClassID) {
            entering.ClassID = -1;
        } else if (m.code_result() == 1) {
            m_currentClass.flowUrl = fromWireLocal8Bit(m.getflowurl());
            for (const ClassNodeMsg &n : m.nodelist()) {
                ClientProtocol::LessonPropertyInfo node;
                node.id = n.nodeid();
                node.name = fromWireUtf8(n.nodename());
                node.startTime = fromWireUtf8(n.starttime());
                node.endTime = fromWireUtf8(n.endtime());
                m_currentClass.NodeList.append(node);
            }
            entering = m_currentClass;
        }
    }
    if (entering.ClassID == -1) {
        logLine(QStringLiteral("OnAccessLessonResponse  忽略其他教室的回复：%1").arg(m.classid()));
        return;
    }
    if (m.code_result() == 1) {
        logLine(QStringLiteral("OnAccessLessonResponse 请求进入课堂 成功"));
        logLine(QStringLiteral("OnAccessLessonResponse  发送 加入课堂的信息"));
        RequestEnterLessonV2(entering, 1);
        logLine(QStringLiteral("OnAccessLessonResponse  发送 加入教室 的信息"));
    } else {
        showRefusal(false);
        logLine(QStringLiteral("OnAccessLessonResponse  请求进入课堂：失败"));
    }
}

namespace {

// The two enter requests carry the same fields.
template <typename Request>
Request enterRequest(const ClientProtocol::ClassroomIdentify &classroom, int handleStatus)
{
    Request msg;
    msg.set_classid(classroom.ClassID);
    msg.set_userid(classroom.userid);
    msg.set_dbkey(-1);
    msg.set_handle_status(handleStatus);
    msg.set_auth(classroom.power);
    msg.set_chatroomid(classroom.ChatRoomId);
    return msg;
}

} // namespace

void UserSelf::RequestEnterLessonV2(ClientProtocol::ClassroomIdentify classroom, int handleStatus)
{
    sendEnterRequest(enterRequest<EnterLessonV2Request>(classroom, handleStatus), classroom, handleStatus,
                     QStringLiteral(" Start！！"), QStringLiteral("%1 正在请求退出%2教室"));
}

void UserSelf::RequestEnterLesson(ClientProtocol::ClassroomIdentify classroom, int handleStatus)
{
    sendEnterRequest(enterRequest<EnterLessonRequest>(classroom, handleStatus), classroom, handleStatus,
                     QStringLiteral("RequestEnterLesson  Start！！"), QStringLiteral("%1 正在请求退出%2 教室"));
}

void UserSelf::sendEnterRequest(const google::protobuf::Message &msg,
                                const ClientProtocol::ClassroomIdentify &classroom, int handleStatus,
                                const QString &startLine, const QString &leaveLine)
{
    logLine(startLine);
    if (handleStatus == 1)
        logLine(QStringLiteral("%1 正在请求进入%2 教室").arg(classroom.userid).arg(classroom.ClassID));
    else if (handleStatus == 0)
        logLine(leaveLine.arg(classroom.userid).arg(classroom.ClassID));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_currentClass.enterStatus = handleStatus;
    }
    send(msg);
}

int UserSelf::powerLocked(int classId, int otherwise) const
{
    // The class list wins over a public course of the same id.
    int power = otherwise;
    for (const auto &c : m_publicCourses)
        if (c.ClassID == classId)
            power = c.power;
    for (const auto &c : m_classrooms)
        if (c.ClassID == classId)
            power = c.power;
    return power;
}

bool UserSelf::enterReplyForCurrentClass(int classId, int result, const QString &heartbeatLine)
{
    int nowClass = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nowClass = m_currentClass.ClassID;
    }
    logLine(QStringLiteral("OnEnterLessonResponse  NowClassID = %1 ResClassID=%2").arg(nowClass).arg(classId));
    if (classId != nowClass) {
        logLine(QStringLiteral("OnEnterLessonResponse  忽略其他教室的回复"));
        return false;
    }
    if (result == 1) {
        logLine(QStringLiteral("OnEnterLessonResponse  Success "));
        SendHeartBeat();
        logLine(heartbeatLine);
    }
    return true;
}

UserSelf::EnterStep UserSelf::stepLessonLocked(int result, int classStatus, qint64 teacherId)
{
    ClientProtocol::ClassroomIdentify &cur = m_currentClass;
    if (result == 1 && cur.enterStatus == 1) {
        cur.ClassStatus = classStatus;
        cur.TeacherId = QString::number(teacherId);
        cur.enterStatus = 3;
        cur.power = powerLocked(cur.ClassID, cur.power);
        return EnterStep::Entered;
    }
    if (result == 1 && cur.enterStatus == 0) {
        cur = ClientProtocol::ClassroomIdentify();
        return EnterStep::Left;
    }
    if (result != 1 && cur.enterStatus == 1) {
        cur.enterStatus = 100;
        return EnterStep::Refused;
    }
    return EnterStep::Nothing;
}

bool UserSelf::afterEnterStep(EnterStep step)
{
    switch (step) {
    case EnterStep::Entered:
        logLine(QStringLiteral("OnEnterLessonResponse  Success Login"));
        return true;
    case EnterStep::Left:
        logLine(QStringLiteral("OnEnterLessonResponse  Success LogOut"));
        break;
    case EnterStep::Refused:
        logLine(QStringLiteral("OnEnterLessonResponse Failed"));
        showRefusal(true);
        break;
    case EnterStep::Nothing:
        break;
    }
    return false;
}

void UserSelf::OnEnterLessonV2Response(const EnterLessonV2Response &m)
{
    if (!enterReplyForCurrentClass(m.classid(), m.result(), QStringLiteral(" 请求进教室发送心跳")))
        return;
    EnterStep step = EnterStep::Nothing;
    ClientProtocol::ClassroomIdentify joined;
    bool askQueue = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        step = stepLessonLocked(m.result(), m.classstatus(), m.teacherid());
        if (step == EnterStep::Entered) {
            ClientProtocol::ClassroomIdentify &cur = m_currentClass;
            m_functionSwitch.gag = cur.functionSwitch.gag = m.classgagstatus();
            m_functionSwitch.rowOfWheat = cur.functionSwitch.rowOfWheat = m.classrowofwheat();
            const int f = m.classfuncstatus();
            if (f == 1 || f == 3)
                cur.functionSwitch.camera = 1;
            if (f == 2 || f == 3)
                cur.functionSwitch.screenShare = 1;
            askQueue = m.classstatus() != 0 && m.teacherid() != 0;
            if (m.classstatus() == 0)
                cur.functionSwitch = ClientProtocol::FunctionSwitch();
            joined = cur;
        }
    }
    if (!afterEnterStep(step))
        return;
    if (askQueue)
        RequestOnWheatOrderAndStatus(joined.ClassID, m.teacherid());
    emit Signal_JoinClass(joined);
    if (const auto p = peers())
        p->enterChatRoom(joined.ChatRoomId);
}

void UserSelf::OnEnterLessonResponse(const EnterLessonResponse &m)
{
    if (!enterReplyForCurrentClass(m.classid(), m.result(),
                                   QStringLiteral("UserSelf :RequestEnterLesson  请求进教室发送心跳")))
        return;
    if (m.result() == 1)
        m_teacherId.store(m.teacherid());
    EnterStep step = EnterStep::Nothing;
    ClientProtocol::ClassroomIdentify joined;
    ClientProtocol::FunctionSwitch switches;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        step = stepLessonLocked(m.result(), m.classstatus(), m.teacherid());
        if (step == EnterStep::Entered) {
            joined = m_currentClass;
            ClientProtocol::FunctionSwitch &s = m_functionSwitch;
            s.gag = m.scrrenstaredstatus();
            s.whiteBoard = m.whiteboardstatus();
            if (m.camerastatus() == 1 || m.camerastatus() == 3)
                s.camera = 1;
            if (m.camerastatus() == 2 || m.camerastatus() == 3)
                s.screenShare = 1;
            if (m.classstatus() == 0)
                s = ClientProtocol::FunctionSwitch();
            switches = s;
        }
    }
    if (!afterEnterStep(step))
        return;
    emit Signal_JoinClass(joined);
    emit signal_sendFuctionStatus(switches);
    if (const auto p = peers())
        p->enterChatRoom(joined.ChatRoomId);
}

void UserSelf::showRefusal(bool enterRefused)
{
    // Widgets belong to the GUI thread; the network thread does not wait.
    queueCall(
        this,
        [this, enterRefused] {
            if (m_tipBox)
                m_tipBox->deleteLater();
            auto *box = new BaseTipWidget(nullptr);
            box->resize(391, 210);
            box->setWindowModality(Qt::ApplicationModal);
            if (enterRefused) {
                box->setMessage(QStringLiteral("进入教室失败，请关闭后重新进入"));
                box->setCancelText(QStringLiteral("关闭"));
                box->setOkVisible(false);
                connect(box, &BaseTipWidget::signal_cancelClicked, this, &UserSelf::slot_closeClassHall);
            } else {
                box->setMessage(QStringLiteral("进教室失败，请重试。"));
            }
            m_tipBox = box;
            box->show();
        });
}

void UserSelf::slot_closeClassHall()
{
    emit signal_closeClassHall();
}

void UserSelf::RequestStartLesson(int classId, qint64 teacherId, int status, int cdnType)
{
    if (status == 1)
        logLine(QStringLiteral("RequestStartLesson 550  %1请求上课").arg(classId));
    else if (status == 0)
        logLine(QStringLiteral("RequestStartLesson 550  %1请求下课").arg(classId));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_currentClass.ClassStatus = status;
    }
    StartLessonRequest msg;
    msg.set_classid(classId);
    msg.set_status(status);
    msg.set_cdn_type(cdnType);
    msg.set_teacherid(teacherId);
    send(msg);
}

void UserSelf::OnStartLessonResponse(const StartLessonResponse &m)
{
    int classId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        classId = m_currentClass.ClassID;
        if (m.classid() == classId && m.result() == 0)
            m_currentClass.ClassStatus = 100;
    }
    if (m.classid() != classId) {
        logLine(QStringLiteral("OnStartLessonResponse  忽略其他教室的回复：%1").arg(m.classid()));
        return;
    }
    if (m.result() == 0)
        logLine(QStringLiteral("OnStartLessonResponse 570 上/下课失败"));
    if (m.result() != 1)
        return;
    SendHeartBeat();
    logLine(QStringLiteral("OnStartLessonResponse 500  上课回复发送心跳"));
    if (m.status() == 1) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_currentClass.ClassStatus = 3;
        }
        emit Signal_inStreamMedia(fromWireLocal8Bit(m.pushflowurl()));
        logLine(QStringLiteral("OnStartLessonResponse 584 %1上课成功").arg(classId));
    } else if (m.status() == 0) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_currentClass.ClassStatus = 2;
        }
        logLine(QStringLiteral("OnStartLessonResponse 594 %1下课成功").arg(classId));
        emit signal_reportClassOver();
    }
}

void UserSelf::OnInnerStartLenssonResponse(const InnerStartLenssonResponse &m)
{
    emit Signal_inStreamMedia(fromWireLocal8Bit(m.getflowurl()));
}

void UserSelf::RequestClassFunctionFlagV2(int classId, ClientProtocol::FunctionSwitch switches, StreamUrls urls)
{
    ClassFunctionFlagV2Request msg;
    msg.set_classid(classId);
    msg.set_classfuncstatus((switches.camera == 1 ? 1 : 0) + (switches.screenShare == 1 ? 2 : 0));
    msg.set_classgagstatus(switches.gag);
    msg.set_classrowofwheat(switches.rowOfWheat);
    msg.set_rtmpurl(urls.rtmpUrl);
    msg.set_flvurl(urls.flvUrl);
    msg.set_hlsurl(urls.hlsUrl);
    send(msg);
}

void UserSelf::RequestClassFunctionFlag(int classId, bool first, bool /*second*/, bool third, int gag)
{
    ClassFunctionFlagRequest msg;
    msg.set_classid(classId);
    msg.set_classfuncstatus((first ? 1 : 0) + (third ? 2 : 0));
    msg.set_classgagstatus(gag);
    send(msg);
}

void UserSelf::RequestStudentOnWheat(int classId, qint64 studentId, qint64 teacherId, const QString &nickname)
{
    ClassStudentOnWheatRequest msg;
    msg.set_classid(classId);
    msg.set_userid(studentId);
    msg.set_teacherid(teacherId);
    msg.set_nickname(toWireUtf8(nickname));
    send(msg);
}

void UserSelf::RequestStudentOnWheatSuccess(int classId, qint64 studentId, qint64 teacherId, StreamUrls urls)
{
    ClassStudentOnWheatSuccessRequest msg;
    msg.set_classid(classId);
    msg.set_userid(studentId);
    msg.set_teacherid(teacherId);
    msg.set_rtmpurl(urls.rtmpUrl);
    msg.set_flvurl(urls.flvUrl);
    msg.set_hlsur(urls.hlsUrl);
    send(msg);
}

void UserSelf::RequestOnWheatOrderAndStatus(int classId, qint64 teacherId)
{
    OnWheatOrderAndStatusRequest msg;
    msg.set_classid(classId);
    msg.set_teacherid(teacherId);
    send(msg);
}

void UserSelf::RequestOffWheat(int classId, qint64 teacherId, qint64 studentId)
{
    OffWheatRequest msg;
    msg.set_teacherid(teacherId);
    msg.set_offwheatstudentid(studentId);
    msg.set_classid(classId);
    send(msg);
}

void UserSelf::OnWheatOrderAndStatusResponse(const ::OnWheatOrderAndStatusResponse &m)
{
    qint64 roomId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m.classid() != m_currentClass.ClassID) {
            roomId = -1;
        } else {
            roomId = m_currentClass.ChatRoomId;
        }
    }
    if (roomId == -1) {
        logLine(QStringLiteral("OnWheatOrderAndStatusResponse  忽略其他教室的回复：%1").arg(m.classid()));
        return;
    }
    if (m.result() != 1 || m.onwheatstudentinfolist_size() == 0)
        return;
    ChatRoomMemberList members;
    for (const OnWheatStudentInfo &s : m.onwheatstudentinfolist()) {
        nim_chatroom::ChatRoomMemberInfo info;
        info.account_id = std::to_string(s.studentid());
        info.nick = s.nickname();
        members.push_back(info);
    }
    emit signal_ChatRoomMicListCallBack(roomId, members);
    emit signal_sendCurrentOnWheatFromSer(roomId, true, std::to_string(m.onwheatstudentid()));
}

void UserSelf::OnClassFunctionFlagResponse(const ClassFunctionFlagResponse &) {}
void UserSelf::OnClassFunctionFlagV2Response(const ClassFunctionFlagV2Response &) {}
void UserSelf::OnClassStudentOnWheatResponse(const ClassStudentOnWheatResponse &m)
{
    if (m.result() == 1)
        return;
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        current = m.classid() == m_currentClass.ClassID;
    }
    if (!current) {
        logLine(QStringLiteral("OnClassStudentOnWheatResponse  忽略其他教室的回复：%1").arg(m.classid()));
        return;
    }
    logLine(QStringLiteral("OnClassStudentOnWheatResponse  %1 教室拒绝上麦请求 result=%2").arg(m.classid()).arg(m.result()));
    emit signal_StudentOnWheatRefused(m.classid());
}
void UserSelf::OnClassStudentOnWheatSuccessResponse(const ClassStudentOnWheatSuccessResponse &) {}
void UserSelf::OnOffWheatResponse(const OffWheatResponse &) {}
