/*
 * Holds one class session: a process-wide shared instance guarded by its own mutex, a scheduler
 * that sends protobuf messages and a dispatcher that routes incoming ones. Report methods build
 * protocol messages from their arguments and hand them to the scheduler, while the getters copy
 * lesson state under m_mutex. Incoming messages reach OnMessage and are dispatched by type to the
 * On handlers, which update the cached classroom, members, notice and flags under m_mutex and emit
 * Qt signals after releasing it. Init must run on an instance already owned by a shared_ptr before
 * StartConnect; OnConnect then copies the signed-in user's identity and starts receiving.
 */
#include "CommunicationWithServer/ClassSever.h"

#include "CommunicationWithServer/ReplyDispatcher.h"
#include "CommunicationWithServer/Scheduler.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CommunicationWithServer/WireText.h"
#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

// Allocated once and never freed, so the mutex and the session pointer stay usable even from code
// that runs while other statics are being destroyed.
std::mutex &globalMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

std::shared_ptr<ClassSever> &globalSession()
{
    static auto *p = new std::shared_ptr<ClassSever>;
    return *p;
}

// A macro, not a function: every line names the code that wrote it.
#define logLine(text) qWarning().noquote() << (text)

const QString kStars = QStringLiteral("************************");

} // namespace

ClassSever::ClassSever()
    : QObject(nullptr),
      m_scheduler(std::make_shared<Scheduler>()),
      m_dispatcher(std::make_unique<ReplyDispatcher>())
{
    // Aborts when the protobuf headers this file was compiled against do not match the linked
    // library.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
}

// The protobuf library is left alone: the account link may still be parsing.
ClassSever::~ClassSever() = default;

std::shared_ptr<ClassSever> ClassSever::instance()
{
    // Returns a copy of the shared pointer, so the caller keeps the session alive even if
    // setInstance replaces it meanwhile.
    std::lock_guard<std::mutex> lock(globalMutex());
    return globalSession();
}

void ClassSever::setInstance(std::shared_ptr<ClassSever> session)
{
    // The previous session is moved into old and released only when the function returns, after
    // the lock is dropped, so its destructor, if this was the last owner, never runs while
    // globalMutex is held.
    std::shared_ptr<ClassSever> old;
    {
        std::lock_guard<std::mutex> lock(globalMutex());
        old = std::move(globalSession());
        globalSession() = std::move(session);
    }
}

ClientProtocol::LessonSetting ClassSever::lessonSetting() const
{
    // Each getter copies its value under m_mutex, the same lock the handlers below hold when they
    // write these fields.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lessonSetting;
}

bool ClassSever::ReportChangeLessonSetting(bool disableMessage, int intervalDuration, int enableTime,
                                           bool disableFlower, int giveupMicDuration)
{
    // The setting is cached before sending, so lessonSetting() returns it even when the send
    // fails.
    ClientProtocol::LessonSetting s;
    s.is_disable_message = disableMessage;
    s.interval_duration = intervalDuration;
    s.enable_message_time = enableTime;
    s.is_disable_flower = disableFlower;
    s.giveup_mic_duration = giveupMicDuration;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lessonSetting = s;
    }
    // The report names the signed-in user: this session's own id is set
    // only by a class link that never opens.
    const auto self = UserSelf::instance();
    protocol::ChangeLessonSettingReport report;
    // 0 is sent as the user id when no one is signed in; the int arguments are widened to the
    // protocol's 64-bit fields.
    report.set_user_id(self ? self->id() : 0);
    protocol::LessonSetting *ls = report.mutable_lesson_setting();
    ls->set_is_disable_message(disableMessage);
    ls->set_interval_duration(qint64(intervalDuration));
    ls->set_enable_message_time(qint64(enableTime));
    ls->set_is_disable_flower(disableFlower);
    ls->set_giveup_mic_duration(qint64(giveupMicDuration));
    return m_scheduler->SendMessage(report);
}

bool ClassSever::ReportSendNotice(const QString &notice)
{
    ClassInfomationMsg msg;
    msg.set_briefing(toWireUtf8(notice));
    // The log line is written whether or not the send succeeded; only the caller sees the result.
    const bool sent = m_scheduler->SendMessage(msg);
    logLine(kStars + QStringLiteral("正在发送通告"));
    return sent;
}

bool ClassSever::ReportDisableEnter(qint64 userId, bool disable)
{
    protocol::UserActionReport report;
    // One report type carries both directions, and it names the given user rather than this
    // session's own id.
    report.set_action_type(disable ? protocol::DISABLE_ENTER : protocol::ENABLE_ENTER);
    report.set_user_id(userId);
    return m_scheduler->SendMessage(report);
}

qint64 ClassSever::lecturerId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lecturerId;
}

QString ClassSever::notice() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notice;
}

bool ClassSever::isMicOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_micQueueOpen;
}

int ClassSever::micMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_classMode;
}

int ClassSever::userRole(qint64 userId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // QMap::value gives a default-built entry for an unknown id, so a user never seen yields role
    // 0.
    return m_members.value(userId).user_role;
}

void ClassSever::setUserRole(qint64 userId, int role)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] inserts a default entry when the id is new; setting id as well keeps that entry's
    // id equal to its key, so memberUser later returns the right id.
    ClientProtocol::LessonUserInfo &info = m_members[userId];
    info.id = userId;
    info.user_role = role;
}

int ClassSever::userRoleOf(ClassRole role)
{
    // Student, and any value outside the three cases, ends at ROLE_STUDENT.
    switch (role) {
    case ClassRole::Teacher:
        return protocol::ROLE_TEACHER;
    case ClassRole::Assistant:
        return protocol::ROLE_ASSISTANT;
    case ClassRole::Student:
        break;
    }
    return protocol::ROLE_STUDENT;
}

void ClassSever::CloseConnect()
{
    m_scheduler->CloseConnect();
}

ClientProtocol::ClassroomIdentify ClassSever::classroom() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_classroom;
}

// ---- What nothing calls in this program ---------------------------------

void ClassSever::Init()
{
    // Needs this session to be owned by a shared_ptr already, since weak_from_this and
    // shared_from_this rely on that. The scheduler gets only a weak pointer, while the registered
    // handlers keep the session alive through me.
    m_scheduler->SetSignature(UserSelf::connectionSignature().c_str());
    m_scheduler->SetReceiver(weak_from_this());
    const auto me = std::static_pointer_cast<ClassSever>(shared_from_this());
    m_dispatcher->registerHandler<::EnterLessonResponse>(
        [me](const ::EnterLessonResponse &m) { me->OnEnterLessonResponse(m); });
    m_dispatcher->registerHandler<::StartLessonResponse>(
        [me](const ::StartLessonResponse &m) { me->OnStartLessonResponse(m); });
}

bool ClassSever::StartConnect(const QString &address, int port)
{
    const bool ok = m_scheduler->AsyncConnect(address.toStdString(), port);
    logLine(kStars + QStringLiteral("ClassSever :StartConnect 538 开始连接教室  ") + kStars);
    return ok;
}

void ClassSever::OnConnect()
{
    // The identity is copied before receiving starts, so requests built afterwards carry the
    // signed-in user's id; with no signed-in user the previous values stay.
    if (const auto account = UserSelf::instance()) {
        m_id = account->id();
        m_name = account->name();
        m_icon = account->icon();
    }
    emit signal_connected();
    logLine(kStars + QStringLiteral("ClassSever :StartConnect 549 教室连接成功  ") + kStars);
    // Receiving starts only after signal_connected has been emitted.
    m_scheduler->StartReceive();
}

void ClassSever::OnMessage(const google::protobuf::Message &message)
{
    m_dispatcher->dispatch(message);
}

void ClassSever::OnError(const ClientProtocol::ERRORCODE &code)
{
    emit Signal_ErrorWarm(code);
}

void ClassSever::RequestEnterLesson(ClientProtocol::ClassroomIdentify classroom, int handleStatus)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The classroom is stored before the request goes out, so classroom() already reports it
        // while the response is pending.
        m_classroom = classroom;
    }
    // Only handleStatus 1 and 0 get a log line; any other value is sent without one.
    if (handleStatus == 1)
        logLine(kStars + QStringLiteral("ClassSever :RequestEnterLesson 500  正在请求进入教室") + kStars);
    else if (handleStatus == 0)
        logLine(kStars + QStringLiteral("ClassSever :RequestEnterLesson 504  正在请求退出教室") + kStars);
    ::EnterLessonRequest msg;
    // m_id comes from OnConnect or from an earlier enter response.
    msg.set_userid(m_id);
    msg.set_classid(classroom.ClassID);
    msg.set_dbkey(-1);
    msg.set_handle_status(handleStatus);
    m_scheduler->SendMessage(msg);
}

void ClassSever::RequestStartLesson(int classId, int status)
{
    ::StartLessonRequest msg;
    msg.set_classid(classId);
    msg.set_status(status);
    msg.set_cdn_type(0);
    msg.set_teacherid(m_id);
    m_scheduler->SendMessage(msg);
    logLine(kStars + QStringLiteral("ClassSever:RequestStartLesson 509  请求上课"));
}

void ClassSever::ReportAlterNotice(const QString &)
{
    logLine(kStars + QStringLiteral("ClassSever::ReportAlterNotice 正在修改公告"));
}

std::shared_ptr<google::protobuf::Message> ClassSever::sendReport(Report kind, const ReportArgs &a)
{
    using namespace protocol;
    // Most reports are a UserActionReport with a type and a user; this helper builds that common
    // shape, and each case adds its own fields.
    auto action = [this](UserActionType type, qint64 user) {
        auto r = std::make_shared<UserActionReport>();
        r->set_action_type(type);
        r->set_user_id(user);
        return r;
    };
    // own is this session's id; cases that act on someone else take a.userId instead, such as
    // ReportFallHand, ReportRaiseHandFor and ReportGetTop.
    const qint64 own = m_id;
    std::shared_ptr<google::protobuf::Message> out;
    bool sendIt = true;
    switch (kind) {
    case ReportLessonStart:
        out = action(a.flag ? LESSON_START : LESSON_STOP, own);
        break;
    case ReportSendFlower:
        out = action(SEND_FLOWER, own);
        break;
    case ReportSendText: {
        auto r = action(SEND_TEXT, own);
        // Plain and rich text go in the local 8-bit encoding, while ReportDisableIp and
        // ReportAction carry their text as UTF-8.
        r->set_text_content(toWireLocal8Bit(a.text));
        out = r;
        break;
    }
    case ReportSendRichText: {
        auto r = action(SEND_TEXT, own);
        protocol::Msg *msg = r->mutable_msg();
        msg->set_text(toWireLocal8Bit(a.text));
        // Each image becomes one key/value pair; only the value is re-encoded, and the key is
        // passed as it is.
        for (auto it = a.images.begin(); it != a.images.end(); ++it) {
            ImgInfoPair *pair = msg->add_img_infos();
            pair->set_key(it.key());
            pair->set_value(toWireLocal8Bit(it.value()));
        }
        out = r;
        break;
    }
    case ReportLeaveLesson:
        out = action(LEAVE_LESSON, own);
        break;
    case ReportRaiseHand:
        out = action(RAISE_HAND, own);
        break;
    case ReportFallHand:
        out = action(FALL_HAND, a.userId);
        break;
    case ReportOpenMicro:
        out = action(a.flag ? OPEN_MICRO : CLOSE_MICRO, own);
        break;
    case ReportRaiseHandFor:
        out = action(RAISE_HAND, a.userId);
        break;
    case ReportDisableMessage:
        out = action(a.flag ? DISABLE_MESSAGE : ENABLE_MESSAGE, a.userId);
        break;
    case ReportDisableIp: {
        auto r = action(a.flag ? DISABLE_IP : ENABLE_IP, a.userId);
        // The text is attached only when the address is enabled again, that is when flag is false.
        if (!a.flag)
            r->set_text_content(toWireUtf8(a.text));
        out = r;
        break;
    }
    case ReportAlterTopic: {
        auto r = std::make_shared<AlterLessonTopicReport>();
        r->set_user_id(own);
        r->set_course_id(classroom().ClassID);
        r->set_topic(toWireLocal8Bit(a.text));
        out = r;
        break;
    }
    case ReportMicMode: {
        auto r = action(CHANGE_MIC_MODE, own);
        // An out-of-range mode leaves micro_mode unset, but the report is still sent.
        if (MicroMode_IsValid(a.number))
            r->set_micro_mode(MicroMode(a.number));
        out = r;
        break;
    }
    case ReportGetTop:
        out = action(GET_TOP, a.userId);
        break;
    case ReportFunction: {
        // Maps a function bit to its open and close action. Number 4 with flag true gives
        // OPEN_DOC_SHARED and with flag false CLOSE_DOC_SHARED; a number that is not exactly 1, 2,
        // 4 or 8, such as 3, returns nullptr and sends nothing.
        static const std::map<int, std::pair<UserActionType, UserActionType>> kFunctions = {
            {1, {OPEN_SCREEN_SHARED, CLOSE_SCREEN_SHARED}},
            {2, {OPEN_CAMERA, CLOSE_CAMERA}},
            {4, {OPEN_DOC_SHARED, CLOSE_DOC_SHARED}},
            {8, {OPEN_WHITE_BOARD_SHARED, CLOSE_WHITE_BOARD_SHARED}},
        };
        const auto it = kFunctions.find(a.number);
        if (it == kFunctions.end())
            return nullptr;
        out = action(a.flag ? it->second.first : it->second.second, own);
        break;
    }
    case ReportDisableEnterList: {
        auto r = std::make_shared<DisableEnterUserInfoRequest>();
        r->set_user_id(own);
        out = r;
        break;
    }
    case ReportAction: {
        // An invalid action number returns nullptr without sending.
        if (!UserActionType_IsValid(a.number))
            return nullptr;
        auto r = action(UserActionType(a.number), own);
        r->set_text_content(toWireUtf8(a.text));
        out = r;
        break;
    }
    case ReportCollectCourse:
        out = action(a.flag ? COLLECT_COURSE : CANCEL_COLLECT_COURSE, own);
        // This report is built and returned but not sent, so the caller decides what to do with
        // it.
        sendIt = false;
        break;
    }
    // A kind outside the switch leaves out null, so nothing is sent and nullptr is returned.
    if (out && sendIt)
        m_scheduler->SendMessage(*out);
    return out;
}

User ClassSever::memberUser(qint64 userId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown id gives a User built from a default entry: id 0 with an empty nick and icon.
    const ClientProtocol::LessonUserInfo info = m_members.value(userId);
    return User(info.id, info.nick, info.icon);
}

void ClassSever::OnEnterLessonResponse(const google::protobuf::Message &message)
{
    // Each handler takes the base message, so it rechecks the concrete type and ignores anything
    // else.
    const auto *m = dynamic_cast<const ::EnterLessonResponse *>(&message);
    if (!m)
        return;
    // Any result other than 1 counts as failure: it is logged and no state changes.
    if (m->result() != 1) {
        logLine(kStars + QStringLiteral("ClassSever :OnEnterLessonResponse 452 进入教室失败") + kStars);
        return;
    }
    // The announced setting is built from fixed values, not read from the response.
    ClientProtocol::LessonSetting announced;
    announced.is_disable_message = false;
    announced.interval_duration = 2;
    announced.enable_message_time = 10;
    announced.is_disable_flower = true;
    announced.giveup_mic_duration = 5;
    int role = 0;
    int mode = 0;
    {
        // All state is reset in one locked block and the values the signals need are copied out.
        // The signals go out after the lock is dropped, since a directly connected slot that calls
        // a getter would otherwise lock the non-recursive m_mutex a second time.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_classroom.ClassID = m->classid();
        m_id = m->userid();
        m_notice.clear();
        m_members.clear();
        role = m_role;
        m_announcedSetting = announced;
        m_classMode = 0;
        mode = m_classMode;
    }
    emit Signal_Notice(QString());
    logLine(kStars + QStringLiteral("ClassSever :OnEnterLessonResponse 170 获取课程") + kStars);
    emit signal_indentiy(role);
    // Role 0 also gets an empty stream-media info.
    if (role == 0)
        emit signal_inStreamMedia(ClientProtocol::StreamMediaInfo());
    emit signal_updateLessonSetting(announced);
    logLine(kStars + QStringLiteral("ClassSever:OnConfirmEnterLessonResponse 364  触发修改课堂设置"));
    emit Signal_StatusMico(false);
    emit signal_currentClassStatus(mode);
    logLine(kStars + QStringLiteral("ClassSever :OnEnterLessonResponse 446 成功进入教室") + kStars);
}

void ClassSever::OnStartLessonResponse(const google::protobuf::Message &message)
{
    const auto *m = dynamic_cast<const ::StartLessonResponse *>(&message);
    if (!m)
        return;
    // Result 0 is logged as failure and 1 updates the class id; any other result is ignored
    // without a log line.
    if (m->result() == 0) {
        logLine(kStars + QStringLiteral("ClassSever::OnStartLessonResponse 516上/下课失败"));
    } else if (m->result() == 1) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_classroom.ClassID = m->classid();
        }
        logLine(kStars + QStringLiteral("ClassSever::OnStartLessonResponse 522上下课成功"));
    }
}

void ClassSever::OnUserEnterReport(const google::protobuf::Message &message)
{
    const auto *m = dynamic_cast<const protocol::UserEnterReport *>(&message);
    // Reports about this session's own user are dropped, so the member table holds only others; a
    // second report for the same id replaces its entry.
    if (!m || m->lesson_user_info().id() == m_id)
        return;
    const protocol::LessonUserInfo &u = m->lesson_user_info();
    ClientProtocol::LessonUserInfo info;
    info.id = u.id();
    info.nick = fromWireUtf8(u.nick());
    info.icon = fromWireUtf8(u.icon());
    info.user_role = u.user_role();
    info.is_banner = u.is_banner();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_members.insert(info.id, info);
    }
    emit Signal_UserJoin(User(info.id, info.nick, info.icon));
}

void ClassSever::OnUserLeaveReport(const google::protobuf::Message &message)
{
    const auto *m = dynamic_cast<const protocol::UserLeaveReport *>(&message);
    if (!m)
        return;
    // Each quit is emitted before the member is removed, so a slot that the emit runs directly can
    // still read the member's entry; the lock is taken per id and never held across the emit.
    for (const qint64 id : m->user_id()) {
        emit Signal_UserQuit(id);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_members.remove(id);
    }
}

void ClassSever::OnAlterLessonTopicReport(const google::protobuf::Message &message)
{
    if (const auto *m = dynamic_cast<const protocol::AlterLessonTopicReport *>(&message))
        emit signal_classTheme(fromWireLocal8Bit(m->topic()));
}

void ClassSever::OnUserMessageListFeedBack(const google::protobuf::Message &message)
{
    const auto *m = dynamic_cast<const protocol::UserMessageListFeedBack *>(&message);
    if (!m)
        return;
    // Entries are emitted in order until the first one written by this session's user; that entry
    // and all after it are skipped.
    for (const protocol::UserMessageList &e : m->feed_back_msg_list()) {
        if (e.user_id() == m_id)
            break;
        ClientProtocol::Msg msg;
        msg.text = fromWireUtf8(e.msg().text());
        for (const protocol::ImgInfoPair &p : e.msg().img_infos())
            msg.img_infos.insert(p.key(), fromWireUtf8(p.value()));
        emit Signal_Hear(e.user_id(), fromWireUtf8(e.nick()), fromWireUtf8(e.time()), msg);
    }
}

void ClassSever::OnMediaResponse(const google::protobuf::Message &message)
{
    const auto *m = dynamic_cast<const protocol::MediaResponse *>(&message);
    if (!m)
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(m->media_con_str()), &error);
    if (error.error != QJsonParseError::NoError) {
        // Outside input: logged as critical, never ends the program.
        qCritical().noquote() << QStringLiteral("ClassSever::OnMediaResponse json error: ") + error.errorString();
        return;
    }
    // Valid JSON that is not an object, such as an array, is dropped without a log line.
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    // These seven fields are only logged; a missing one prints as empty text.
    for (const char *key : {"t", "isothercdn", "status", "info", "loc", "ver", "idc"})
        qDebug().noquote() << QString::fromLatin1(key) << o.value(QLatin1String(key)).toVariant().toString();
    // status must be a JSON true: a number 1 or the string "true" makes toBool return false, and
    // nothing is emitted.
    if (o.value(QStringLiteral("status")).toBool())
        emit signal_MediaResours(o.value(QStringLiteral("info")).toString());
}

void ClassSever::OnUserActionReport(const google::protobuf::Message &message)
{
    const auto *m = dynamic_cast<const protocol::UserActionReport *>(&message);
    if (!m)
        return;
    using Handler = std::function<void(ClassSever *, const protocol::UserActionReport &)>;
    // The table is built once, on the first call; C++ runs that initialisation only once even when
    // several threads arrive together. Each handler takes the session as a parameter, since the
    // static table outlives any one instance.
    static const std::map<int, Handler> kTable = [] {
        std::map<int, Handler> t;
        t[protocol::LEAVE_LESSON] = [](ClassSever *s, const protocol::UserActionReport &r) {
            {
                std::lock_guard<std::mutex> lock(s->m_mutex);
                s->m_members.remove(r.user_id());
            }
            emit s->Signal_UserQuit(r.user_id());
        };
        // Both names come from the member table, so an unknown sender or lecturer gives an empty
        // name.
        t[protocol::SEND_FLOWER] = [](ClassSever *s, const protocol::UserActionReport &r) {
            const QString from = s->memberUser(r.user_id()).name();
            const QString to = s->memberUser(s->lecturerId()).name();
            emit s->Signal_SendFlower(from, to);
        };
        t[protocol::SEND_TEXT] = [](ClassSever *, const protocol::UserActionReport &) {};
        t[protocol::SEND_NOTICE] = [](ClassSever *s, const protocol::UserActionReport &r) {
            const QString notice = fromWireUtf8(r.text_content());
            {
                std::lock_guard<std::mutex> lock(s->m_mutex);
                s->m_notice = notice;
            }
            emit s->Signal_Notice(notice);
        };
        t[protocol::RAISE_HAND] = [](ClassSever *s, const protocol::UserActionReport &r) {
            emit s->Signal_HandUp(s->memberUser(r.user_id()));
        };
        t[protocol::FALL_HAND] = [](ClassSever *s, const protocol::UserActionReport &r) {
            emit s->Signal_ReturnMico(r.user_id());
        };
        t[protocol::GET_TOP] = [](ClassSever *s, const protocol::UserActionReport &r) {
            emit s->signal_getHandListTop(r.user_id());
        };
        // Each pass fills an open/close pair. open true sets OPEN_MICRO and DISABLE_MESSAGE, false
        // sets CLOSE_MICRO and ENABLE_MESSAGE, so DISABLE_MESSAGE emits signal_Message(user,
        // true).
        for (const bool open : {true, false}) {
            t[open ? protocol::OPEN_MICRO : protocol::CLOSE_MICRO] =
                [open](ClassSever *s, const protocol::UserActionReport &) {
                    {
                        std::lock_guard<std::mutex> lock(s->m_mutex);
                        s->m_micStatus = open;
                    }
                    emit s->Signal_StatusMico(open);
                };
            t[open ? protocol::DISABLE_MESSAGE : protocol::ENABLE_MESSAGE] =
                [open](ClassSever *s, const protocol::UserActionReport &r) { emit s->signal_Message(r.user_id(), open); };
        }
        // The user who starts the lesson is kept as lecturer, whom SEND_FLOWER reads as the
        // flower's receiver.
        t[protocol::LESSON_START] = [](ClassSever *s, const protocol::UserActionReport &r) {
            {
                std::lock_guard<std::mutex> lock(s->m_mutex);
                s->m_lecturerId = r.user_id();
            }
            emit s->Signal_speaker(s->memberUser(r.user_id()), true);
            emit s->signal_classingStatus(true);
        };
        t[protocol::LESSON_STOP] = [](ClassSever *s, const protocol::UserActionReport &) {
            emit s->Signal_speaker(User(), false);
            emit s->signal_classingStatus(false);
        };
        t[protocol::CHANGE_MIC_MODE] = [](ClassSever *s, const protocol::UserActionReport &r) {
            emit s->signal_micMode(r.micro_mode());
        };
        // Both entries act only when the report names this session's own user.
        for (const int type : {protocol::DISABLE_ENTER, protocol::DISABLE_IP}) {
            t[type] = [](ClassSever *s, const protocol::UserActionReport &r) {
                if (r.user_id() == s->m_id)
                    emit s->signal_DisJoinClass();
            };
        }
        t[protocol::ELSEWHERE_LOGIN] = [](ClassSever *s, const protocol::UserActionReport &) {
            emit s->Signal_ErrorWarm(ClientProtocol::LoginElsewhere);
        };
        // The bit values are those sendReport maps for ReportFunction: 1 screen sharing, 2 camera,
        // 4 document sharing, 8 whiteboard.
        const struct {
            int type;
            int flag;
            bool on;
        } functions[] = {
            {protocol::OPEN_CAMERA, 2, true},       {protocol::CLOSE_CAMERA, 2, false},
            {protocol::OPEN_DOC_SHARED, 4, true},   {protocol::CLOSE_DOC_SHARED, 4, false},
            {protocol::OPEN_SCREEN_SHARED, 1, true}, {protocol::CLOSE_SCREEN_SHARED, 1, false},
            {protocol::OPEN_WHITE_BOARD_SHARED, 8, true}, {protocol::CLOSE_WHITE_BOARD_SHARED, 8, false},
        };
        for (const auto &f : functions) {
            const int flag = f.flag;
            const bool on = f.on;
            t[f.type] = [flag, on](ClassSever *s, const protocol::UserActionReport &) {
                emit s->signal_openFunction(flag, on);
            };
        }
        t[protocol::SET_NICK] = [](ClassSever *, const protocol::UserActionReport &r) {
            (void)fromWireUtf8(r.text_content());
        };
        return t;
    }();
    // Action types with no entry in the table are ignored.
    const auto it = kTable.find(m->action_type());
    if (it != kTable.end())
        it->second(this, *m);
}
