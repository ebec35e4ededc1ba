#pragma once

// The account session: the one connection of the process to the account
// service, the login, the user's data and the road into a lesson. It is also
// the signed-in user's profile record (User).
//
// Threads. Requests of windows run on the GUI thread (the thread the session
// was made on); replies are handled on the link's network thread, which
// emits the report signals. Windows connect those through
// CrossThread::connect (direct on the receiver's thread, blocking-queued from
// another), except Signal_SyncErrorWarm and Signal_ErrorLoginOut, which are
// emitted on the GUI thread and take automatic connections. The login and
// reconnect timers live on the GUI thread. Lists and the lesson record are
// kept under one mutex and handed out as copies; nothing is emitted under it.
// The link's state (connected, reconnecting, given up) has one owner,
// LinkReconnection, called under a lock of its own by every thread that
// hears of an event, which acts on the transport inside the same call; the
// reconnect timer follows that state whenever it is brought in line.

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/LinkReconnection.h"
#include "CommunicationWithServer/Receivable.h"
#include "CommunicationWithServer/User.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/nim/ChatRoomDef.h"

class BaseTipWidget;
class QTimer;
class ReplyDispatcher;
class Scheduler;
class SessionPeers;

class LoginRequestMsg;
class VerifyResponseMsg;
class UserDataResponseMsg;
class LoginOfflineNotifyResponseMsg;
class AccessLessonResponse;
class HeartBeatResponse;
class EnterLessonResponse;
class StartLessonResponse;
class InnerStartLenssonResponse;
class RegistNeteaseResponse;
class ClassFunctionFlagResponse;
class PublicCourseClassResponse;
class UserDataUpataResponse;
class EnterLessonV2Response;
class ClassFunctionFlagV2Response;
class ClassStudentOnWheatResponse;
class ClassStudentOnWheatSuccessResponse;
class OnWheatOrderAndStatusResponse;
class OffWheatResponse;

// The on-the-mic queue as the lesson window takes it.
typedef std::list<nim_chatroom::ChatRoomMemberInfo> ChatRoomMemberList;

// How long the session waits; tests shorten them.
struct SessionTimings {
    int loginReplyMs = 30000;      // no login reply within this: code 10
    int reconnectTickMs = 3000;    // between reconnection attempts
    int reconnectAttempts = 12;    // the immediate one included
};

class UserSelf : public QObject, public Receivable, public User
{
    Q_OBJECT
public:
    // The learning list, then the teaching list (power 1).
    struct ClassroomLists {
        ClassroomList learning;
        ClassroomList teaching;
    };

    UserSelf();
    ~UserSelf() override;

    // The process-wide session (null until the start-up made it).
    static std::shared_ptr<UserSelf> instance();
    static void setInstance(std::shared_ptr<UserSelf> session);
    // The connection signature the last StartConnect chose (32 characters).
    static std::string connectionSignature();

    // Where replies call out to the IM layer and the kit. Set before the
    // link connects; without peers those calls are skipped.
    void setPeers(std::shared_ptr<SessionPeers> peers);
    void setTimings(const SessionTimings &timings);
    SessionTimings timings() const;

    // Gives the transport this session as receiver and registers the reply
    // handlers (bound to shared_from_this(): the session then lives as long
    // as the process). Once, before StartConnect.
    void RegisterCallbacks();
    // Reads the service configuration and starts a connection attempt.
    // False when the port is not 1..65535 or the address unusable.
    bool StartConnect();
    // The user's own close (a switch of account, a cancelled or refused
    // login): the link closes or its pending attempt ends, a reconnection
    // ends without a report, the login timer goes, and nothing more is heard
    // of that session: what its link still brings is dropped, and a report
    // of it already on its way to another thread is one of a sign-in that
    // has ended (isCurrentSignIn). The next StartConnect begins a new one,
    // with a signature of its own, and sends its login.
    void CloseConnect();
    // At the end of the program: closes the link and stops its network
    // thread, delivering posted events meanwhile. Requests do nothing after.
    void shutdownNetwork();

    // login_type 0 logs in, 1 logs out; any other sends nothing.
    void RequstLogin(ClientProtocol::LoginInformation info);
    // The login window's cancel: stops and discards a running login timer.
    void stopLoginTimer();
    void SendHeartBeat();
    void Requestregist(qint64 userId, const QString &nickname);
    void RequestPublicCourseClass(qint64 userId, int page, int pageSize);
    // Sends nothing.
    void RequestSearchCourse(const QString &text);

    // The public-course page: a reply on the network thread advances it, so
    // the session reads and writes it under its lock (hiding User's plain
    // accessors).
    int publicCoursePage() const;
    void setPublicCoursePage(int page);

    ClassroomLists classroomList() const;
    ClassroomList allClassrooms() const;
    ClassroomList searchClassroomList() const;

    // Lesson road.
    bool RequestAccessClass(ClientProtocol::ClassroomIdentify classroom);
    void RequestEnterLessonV2(ClientProtocol::ClassroomIdentify classroom, int handleStatus);
    void RequestEnterLesson(ClientProtocol::ClassroomIdentify classroom, int handleStatus);
    void RequestStartLesson(int classId, qint64 teacherId, int status, int cdnType);
    // The end of a lesson its lecturer runs, made as its window closes: the
    // session keeps it (the window is gone) and writes it again at each
    // return of the link until the server answers it (whatever the answer:
    // a refusal is logged), a start of the class replaces it, the
    // reconnection gives up (logged) or the user's session ends. The
    // window's starts and ends still on their way become the session's:
    // their answers go to no window.
    void RequestEndLessonAtClose(int classId, qint64 teacherId);
    // The close of a lecturer's window that does not show the lesson
    // running but has a start or end whose outcome it has not heard: the
    // session settles it so that the lesson ends at the server. Its newest
    // start or end still on its way, when an end, is kept as the close's
    // own end is; an end the server has answered as done is not sent
    // again; anything else is ended by an end made now
    // (RequestEndLessonAtClose).
    void SettleLessonAtClose(int classId, qint64 teacherId);
    void RequestClassFunctionFlagV2(int classId, ClientProtocol::FunctionSwitch switches, StreamUrls urls);
    void RequestClassFunctionFlag(int classId, bool first, bool second, bool third, int gag);
    void RequestStudentOnWheat(int classId, qint64 studentId, qint64 teacherId, const QString &nickname);
    void RequestStudentOnWheatSuccess(int classId, qint64 studentId, qint64 teacherId, StreamUrls urls);
    void RequestOnWheatOrderAndStatus(int classId, qint64 teacherId);
    void RequestOffWheat(int classId, qint64 teacherId, qint64 studentId);
    qint64 teacherId() const { return m_teacherId.load(); }
    // The lesson requests whose outcome the session reports (the call
    // argument of signal_lessonRequestNotSent and signal_lessonRequestAnswered).
    // The heartbeat is noted the same way; its answer is the class statuses.
    enum LessonCall { StartCall = 1, EndCall = 2, SwitchesCall = 3, HandUpCall = 4, HeartBeatCall = 5 };
    // While Signal_classStatusChange is delivered (on any receiver's thread):
    // whether the statuses answer the newest heartbeat written. One written
    // after it is still on its way, and a status asked by it is to come.
    bool classStatusIsCurrent() const;

    // Bookkeeping, for the lesson window and tests.
    ClientProtocol::ClassroomIdentify currentClass() const;
    ClientProtocol::FunctionSwitch functionSwitch() const;
    // Values of loginState(); only OnConnect reads it (logged in suppresses
    // signal_connected).
    static constexpr int kLoginNotSent = 0;
    static constexpr int kLoginSent = 2;
    static constexpr int kLoggedIn = 3; // the class lists arrived
    static constexpr int kLogoutSent = 4;
    static constexpr int kLoginFailed = 7; // refused, or the user data failed
    int loginState() const { return m_loginState.load(); }
    // The sign-in a report belongs to. Each user's close ends one and the
    // next begins: a report emitted while the session handles an event of
    // its link belongs to that link's sign-in, any other to the current one.
    // Read on the emitting thread as the report is emitted; a receiver on
    // another thread acts on the report only if isCurrentSignIn(it) holds
    // when it gets it (the user's close comes from the GUI thread).
    std::uint64_t reportSignIn() const;
    bool isCurrentSignIn(std::uint64_t signIn) const;
    bool isReconnecting() const;
    // Whether a login or reconnect timer exists (GUI thread).
    bool hasLoginTimer() const;
    bool hasReconnectTimer() const;
    // For tests (GUI thread): run at each reconnect tick before it is
    // decided, given the attempts the reconnection has counted so far.
    void setTickHook(std::function<void(int count)> hook);
    // The session's refusal box while it exists (GUI thread).
    BaseTipWidget *tipBox() const;

    // Receivable.
    void OnConnect() override;
    void OnAttemptConnect(std::uint64_t attempt) override;
    void OnMessage(const google::protobuf::Message &message) override;
    void OnAttemptMessage(std::uint64_t attempt, const google::protobuf::Message &message) override;
    void OnError(const ClientProtocol::ERRORCODE &code) override;
    void OnAttemptError(std::uint64_t attempt, const ClientProtocol::ERRORCODE &code) override;

public slots:
    void slot_LoginTimeOut();
    void slot_closeClassHall();
    void slot_ReConnectStart();

signals:
    void signal_joinClassMessgae(ClientProtocol::CourseConnInfo info);
    void signal_connected();
    void Signal_LoginSuccess();
    void Signal_JoinClass(ClientProtocol::ClassroomIdentify classroom);
    void Signal_SyncJoinClass(ClientProtocol::ClassroomIdentify classroom);
    void Signal_HaveLoadedAllClassrooms();
    void Signal_AddClassroom(Classroom classroom);
    void Signal_RemoveClassroom(INTCLASSID classId);
    void Signal_RemoveCollectClassroom(INTCLASSID classId);
    void Signal_ErrorWarm(ClientProtocol::ERRORCODE code);
    void Signal_SyncErrorWarm(ClientProtocol::ERRORCODE code);
    void Signal_ErrorLoginOut(ClientProtocol::ERRORCODE code);
    void Signal_Sign(INTUSERID userId);
    void Signal_Notice(QString notice);
    void Signal_CommunicationIsUnuseful();
    void Signal_HanderInfo(User user);
    void Signal_HavaLoadedAllSearchCoursh(ClassroomVector classrooms);
    void Signal_CancleLogin();
    void Signal_classStatusChange(ClientProtocol::ClassRoomStatus status);
    void Signal_classIpPortMessage(ClientProtocol::CourseConnInfo info);
    void Signal_currectClassMSg(ClientProtocol::ClassroomIdentify classroom);
    void Signal_indentiy(int role);
    void Signal_MerberList(LessonUserMap members);
    void Signal_updateLessonSetting(ClientProtocol::LessonSetting setting);
    void Signal_currentClassStatus(int status, QString text);
    void Signal_lessongingDate(ClientProtocol::LessoningData data);
    void signal_classingStatus(bool classing, int status);
    void Signal_inStreamMedia(QString url);
    void Signal_StatusMico(bool open);
    void Signal_speaker(User user, bool on);
    void Signal_MediaResours(QString resource);
    void signal_closeClassHall();
    void signal_sendFuctionStatus(ClientProtocol::FunctionSwitch switches);
    void signal_reportClassOver();
    void signal_reportclassstatus(int classId, bool on);
    void signal_popFrom();
    void signal_publicInfo(ClientProtocol::ClassroomIdentify &classroom);
    void signal_finishPaintPublic();
    void signal_startTimer(bool start);
    void signal_ChatRoomMicListCallBack(qint64 roomId, ChatRoomMemberList members);
    void signal_sendCurrentOnWheatFromSer(qint64 roomId, bool on, std::string studentId);
    // The server refused the raise-hand request of the current class.
    void signal_StudentOnWheatRefused(int classId);
    // A lesson request (a LessonCall) that could not be written, for want of
    // a link: emitted on the requesting thread before the request returns.
    void signal_lessonRequestNotSent(int call, int classId);
    // The server's answer to a lesson request of the current class (result 1:
    // done).
    void signal_lessonRequestAnswered(int call, int classId, int result);
    // A lesson request written on a link that was lost before its answer
    // came (the answer never comes): emitted once the link is back, oldest
    // first, on the network thread.
    void signal_lessonRequestLost(int call, int classId);
    // The whole on-mic answer for the current class, also when nobody is
    // queued: the queue in order and the student on the mic (0: nobody).
    void signal_onWheatState(qint64 roomId, ChatRoomMemberList queue, qint64 speakerId);
    // The link of a logged-in user is back after a loss (the signature has
    // gone; the server knows the session by it, so nothing else is sent):
    // what a window takes from the server is to be asked again, also what
    // could not be written while the link was down. On the network thread.
    void signal_linkBack();

private:
    std::shared_ptr<UserSelf> self();
    std::shared_ptr<Scheduler> link() const;
    bool send(const google::protobuf::Message &message);
    // Logs an enter or leave request (leaveLine takes the user and the class),
    // marks the lesson record with handleStatus and sends it.
    void sendEnterRequest(const google::protobuf::Message &msg, const ClientProtocol::ClassroomIdentify &classroom,
                          int handleStatus, const QString &startLine, const QString &leaveLine);
    // The user's power in the class: from the class list, else a public
    // course, else otherwise. Under m_mutex.
    int powerLocked(int classId, int otherwise) const;

    // The two enter replies. What a reply did to the lesson record, worked
    // out under m_mutex and acted on after.
    enum class EnterStep { Entered, Left, Refused, Nothing };
    // Logs the reply; false (ignored) for another class than the current
    // one; on success sends a heartbeat and logs heartbeatLine.
    bool enterReplyForCurrentClass(int classId, int result, const QString &heartbeatLine);
    // Moves the lesson record on: entered (status, teacher, power set), left
    // (record reset) or refused. Under m_mutex.
    EnterStep stepLessonLocked(int result, int classStatus, qint64 teacherId);
    // Logs the step and shows the refusal box; true when the class was
    // entered and the caller reports it.
    bool afterEnterStep(EnterStep step);
    std::shared_ptr<SessionPeers> peers() const;
    // Lesson requests on the current connection, answered in the order they
    // were written. writeLessonCall notes and writes one (own: the
    // session's, which no window waits for); false when it could not be
    // written (taken back, the caller reports it), true when written or
    // already reported lost.
    struct WrittenCall;
    bool writeLessonCall(int call, int classId, const google::protobuf::Message &msg, bool own = false);
    // An answer takes the oldest written call of its kind and class off the
    // books; false (taken untouched) when none was noted. Under m_mutex;
    // takeAnsweredCall locks.
    bool takeAnsweredCallLocked(int call, int classId, WrittenCall *taken);
    void takeAnsweredCall(int call, int classId);
    // A window's end answered: whether its class's newest start or end is
    // now known done as an end. Under m_mutex.
    void noteWindowEndAnswerLocked(const WrittenCall &answered, int result);
    // What an answer of an end (answered: the call it took, or null) does
    // to its class's kept end: the answer of the kept end's own write
    // settles it whatever the result, a window's end done makes it needless.
    // Under m_mutex.
    enum class KeptEndSettled { No, Done, Refused };
    KeptEndSettled settleKeptEndLocked(const WrittenCall *answered, int call, int classId, int result);
    // The class's starts and ends of windows still on their way made the
    // session's; returns the newest of them (call 0: none). Under m_mutex.
    WrittenCall adoptWindowCallsLocked(int classId);
    // Keeps an end of the class (replacing one kept) and writes it.
    void keepAndWriteEnd(int classId, qint64 teacherId);
    // At the link's return: what the lost connection never answered is
    // reported, and a kept end is written again.
    void lessonCallsAfterReturn();
    // At the give-up: a kept end is logged and dropped.
    void lessonCallsGivenUp();
    // Writes the kept ends of this session not written on this connection.
    void writeKeptEnd();
    // Runs f on the GUI thread: at once when already there, else queued.
    void onGuiThread(std::function<void()> f);
    void showRefusal(bool enterRefused);
    // While it lives, the reports this thread emits belong to the sign-in of
    // the attempt whose event it handles (UserSelfParts.h).
    class SignInScope;
    // The sign-in of an attempt: the current one, or 0 for one made before
    // the user's last close. Under m_linkStateMutex.
    std::uint64_t signInOfLocked(std::uint64_t attempt) const;
    // OnError's road; attempt is null for a report that names none.
    void reportLinkError(const ClientProtocol::ERRORCODE &code, const std::uint64_t *attempt);
    // Reads the service configuration and resolves its address, logging
    // both; false when the port is unusable.
    bool connectTarget(std::string *address, int *port);
    // Reports what a decision asks to be heard, and brings the timer in line.
    void afterDecision(const LinkReconnection::Outcome &out, ClientProtocol::ERRORCODE code);
    // GUI thread: a timer for the reconnection running now, none otherwise.
    void syncReconnectTimer();
    void discardReconnectTimer();

    void OnVerifyResponseMsg(const VerifyResponseMsg &m);
    void OnUserDataResponseMsg(const UserDataResponseMsg &m);
    void OnLoginOfflineNotifyResponseMsg(const LoginOfflineNotifyResponseMsg &m);
    void OnAccessLessonResponse(const AccessLessonResponse &m);
    void OnHeartBeatResponse(const HeartBeatResponse &m);
    void OnEnterLessonResponse(const EnterLessonResponse &m);
    void OnStartLessonResponse(const StartLessonResponse &m);
    void OnInnerStartLenssonResponse(const InnerStartLenssonResponse &m);
    void OnRegistNeteaseResponse(const RegistNeteaseResponse &m);
    void OnClassFunctionFlagResponse(const ClassFunctionFlagResponse &m);
    void OnPublicCourseClassResponse(const PublicCourseClassResponse &m);
    void OnUserDataUpataResponse(const UserDataUpataResponse &m);
    void OnEnterLessonV2Response(const EnterLessonV2Response &m);
    void OnClassFunctionFlagV2Response(const ClassFunctionFlagV2Response &m);
    void OnClassStudentOnWheatResponse(const ClassStudentOnWheatResponse &m);
    void OnClassStudentOnWheatSuccessResponse(const ClassStudentOnWheatSuccessResponse &m);
    void OnWheatOrderAndStatusResponse(const ::OnWheatOrderAndStatusResponse &m);
    void OnOffWheatResponse(const OffWheatResponse &m);

    std::unique_ptr<ReplyDispatcher> m_dispatcher;
    mutable std::mutex m_linkMutex;
    std::shared_ptr<Scheduler> m_scheduler;
    std::shared_ptr<SessionPeers> m_peers;
    SessionTimings m_timings;

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    ClassroomList m_classrooms;
    ClassroomList m_publicCourses;
    ClassroomLists m_classroomLists;
    ClientProtocol::ClassroomIdentify m_currentClass;
    ClientProtocol::FunctionSwitch m_functionSwitch;
    QString m_imPassword;
    struct WrittenCall {
        quint64 serial;
        int call;
        int classId;
        bool own; // the session's: a kept end, or a window's taken over at its close
    };
    std::list<WrittenCall> m_writtenCalls;
    quint64 m_nextCallSerial = 0;
    struct KeptEnd {
        int classId = 0;
        qint64 teacherId = 0;
        std::string signature; // the session it belongs to
        quint64 serial = 0;    // its write on this connection (0: none)
    };
    std::list<KeptEnd> m_keptEnds;
    // Per class, the newest start or end a window made (its serial) and
    // whether the server answered it as an end done.
    struct NewestLessonCall {
        quint64 serial = 0;
        bool endDone = false;
    };
    std::map<int, NewestLessonCall> m_newestLessonCall;

    std::atomic<qint64> m_teacherId{-1};
    std::atomic<int> m_loginState{kLoginNotSent};
    // Every decision about the link, and the transport call that follows
    // it, is made under this lock: nothing that reports is called under it,
    // and nothing under it waits for another thread.
    mutable std::mutex m_linkStateMutex;
    LinkReconnection m_linkState; // guarded by m_linkStateMutex
    // The current sign-in's number, and the first attempt that may belong
    // to it: each user's close moves both on. Guarded by m_linkStateMutex.
    std::uint64_t m_signIn = 1;
    std::uint64_t m_signInFrom = 0;
    std::atomic<int> m_settingsPort{0};
    // The sign-in whose login request waits for its reply (0: none). Set by
    // the request, cleared by its reply or the user's close: a timer that
    // fires after either reports nothing.
    std::atomic<std::uint64_t> m_loginPending{0};
    std::atomic<bool> m_shutDown{false};

    // GUI thread only.
    QPointer<QTimer> m_loginTimer;
    QPointer<QTimer> m_reconnectTimer;
    std::uint64_t m_timerEpoch = 0; // the reconnection m_reconnectTimer runs for
    std::function<void(int)> m_tickHook;
    QPointer<BaseTipWidget> m_tipBox;
};
