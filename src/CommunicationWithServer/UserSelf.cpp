// The account session: the process-wide instance, peers and timings, the
// link and the reply registrations. The other areas of the class are in
//   UserSelfLogin.cpp      connecting, the login road, heartbeat, IM account
//   UserSelfClasses.cpp    the user's data and the class and course lists
//   UserSelfLesson.cpp     lesson replies: access, enter, start, switches
//   UserSelfHandsUp.cpp    hands-up: on the mic, off, the order and status
//   UserSelfReconnect.cpp  errors, reconnect, logout and shutdown
// UserSelfParts.h holds what they share.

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

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <functional>
#include <thread>


namespace userself {

// Allocated on the heap and never deleted, so it stays usable by code that still runs during
// static destruction at exit.
std::mutex &globalMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

// The process-wide session, read and replaced only under globalMutex; it is null until setInstance
// is called.
std::shared_ptr<UserSelf> &globalSession()
{
    static auto *p = new std::shared_ptr<UserSelf>;
    return *p;
}

// connectionSignature hands out a copy taken under globalMutex, so no caller reads it while it is
// being replaced.
std::string &globalSignature()
{
    static auto *s = new std::string;
    return *s;
}

// One record per thread: while a thread handles an attempt's event, it names the session and that
// attempt's sign-in, and reportSignIn on that thread prefers it.
ThreadSignIn &threadSignIn()
{
    thread_local ThreadSignIn current;
    return current;
}

} // namespace userself

// The dispatcher and the scheduler are both made here, so link() returns a scheduler from
// construction on.
UserSelf::UserSelf()
    : QObject(nullptr),
      User(0, QString(), QString()),
      m_dispatcher(std::make_unique<ReplyDispatcher>()),
      m_scheduler(std::make_shared<Scheduler>())
{
    // Stops the program when the linked protobuf library does not match the generated message
    // headers; the registrations name the argument types that this class's signals carry across
    // threads.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    qRegisterMetaType<ChatRoomMemberList>("ChatRoomMemberList");
    qRegisterMetaType<std::string>("std::string");
}

UserSelf::~UserSelf() = default;

// Returns a copy of the pointer, so the caller keeps the session alive even if setInstance
// replaces it right after.
std::shared_ptr<UserSelf> UserSelf::instance()
{
    std::lock_guard<std::mutex> lock(userself::globalMutex());
    return userself::globalSession();
}

void UserSelf::setInstance(std::shared_ptr<UserSelf> session)
{
    std::lock_guard<std::mutex> lock(userself::globalMutex());
    userself::globalSession() = std::move(session);
}

std::string UserSelf::connectionSignature()
{
    std::lock_guard<std::mutex> lock(userself::globalMutex());
    return userself::globalSignature();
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

// shared_from_this works only once a shared_ptr owns the session, so this must not be called on a
// session that nothing shares.
std::shared_ptr<UserSelf> UserSelf::self()
{
    return std::static_pointer_cast<UserSelf>(shared_from_this());
}

// A copy taken under m_linkMutex keeps the scheduler alive for the whole call that uses it.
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

// thread() is the thread the session was made on, so f runs before this returns only when called
// from there.
void UserSelf::onGuiThread(std::function<void()> f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        queueCall(this, std::move(f));
}

void UserSelf::RegisterCallbacks()
{
    if (const auto s = link()) {
        // A weak reference, so the transport does not keep the session alive.
        s->SetReceiver(weak_from_this());
        // The account server reads a connection's first bytes as its
        // signature: a request made before it fails as one with no link does.
        s->SetSignatureFirst(true);
    }
    // Each handler holds this strong pointer inside the dispatcher the session owns, which makes a
    // cycle of ownership.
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
    // Qualified with :: because inside the class the bare name is the member function of the same
    // name.
    QX_BIND(::OnWheatOrderAndStatusResponse, OnWheatOrderAndStatusResponse);
    QX_BIND(OffWheatResponse, OnOffWheatResponse);
#undef QX_BIND
}

// Dispatches with no attempt check: unlike OnAttemptMessage, it drops nothing from a session the
// user has closed.
void UserSelf::OnMessage(const google::protobuf::Message &message)
{
    m_dispatcher->dispatch(message);
}

void UserSelf::OnAttemptMessage(std::uint64_t attempt, const google::protobuf::Message &message)
{
    const SignInScope scope(*this, &attempt);
    // The read of a link the user has closed since: nothing more of that
    // session is heard.
    if (scope.ended()) {
        logLine(QStringLiteral("UserSelf :OnMessage 连接已关闭，丢弃其消息 %1")
                    .arg(QString::fromStdString(message.GetDescriptor()->full_name())));
        return;
    }
    m_dispatcher->dispatch(message);
}

// Example: with m_signInFrom 5 and m_signIn 3, attempt 4 gives 0, because it was made before the
// last close, and attempts 5 or 7 give 3.
std::uint64_t UserSelf::signInOfLocked(std::uint64_t attempt) const
{
    return attempt >= m_signInFrom ? m_signIn : 0;
}

std::uint64_t UserSelf::reportSignIn() const
{
    const userself::ThreadSignIn &handling = userself::threadSignIn();
    // The thread-local record counts only for this session; a thread handling another session's
    // event falls back to the current sign-in.
    if (handling.session == this)
        return handling.signIn;
    std::lock_guard<std::mutex> lock(m_linkStateMutex);
    return m_signIn;
}

// Zero, which signInOfLocked gives an ended attempt, is never current.
bool UserSelf::isCurrentSignIn(std::uint64_t signIn) const
{
    std::lock_guard<std::mutex> lock(m_linkStateMutex);
    return signIn != 0 && signIn == m_signIn;
}
