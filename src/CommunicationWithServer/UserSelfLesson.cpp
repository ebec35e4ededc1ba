// The account session's lesson replies: access, enter, start, the class
// switches and the refusal box (see UserSelf.cpp for the list of the class's
// files).

#include "CommunicationWithServer/UserSelf.h"

#include "platform/os/QueuedCall.h"
#include "protocolbuf/Agreement.pb.h"
#include "CommunicationWithServer/ReplyDispatcher.h"
#include "CommunicationWithServer/Scheduler.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/WireText.h"
#include "CommunicationWithServer/UserSelfParts.h"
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


// ---- Lesson road -------------------------------------------------------

bool UserSelf::RequestAccessClass(ClientProtocol::ClassroomIdentify classroom)
{
    // Status 100 means access was asked for but the enter has not started. stepLessonLocked acts
    // only on 1 (entering) or 0 (leaving), so an enter reply that arrives now changes nothing. The
    // record is stored before the send so the access reply can match its class id.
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
        // A ClassID of -1 marks a reply for another class. The lock is released before logging and
        // before RequestEnterLessonV2, which takes m_mutex again inside sendEnterRequest.
        if (m.classid() != m_currentClass.ClassID) {
            entering.ClassID = -1;
        } else if (m.code_result() == 1) {
            // The flow URL and lesson nodes are written onto the current class record, and the
            // filled record is copied out for the enter request.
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
        // Status 1 asks to enter. sendEnterRequest stores it as enterStatus, which is the value
        // the Entered branch of stepLessonLocked requires.
        RequestEnterLessonV2(entering, 1);
        logLine(QStringLiteral("OnAccessLessonResponse  发送 加入教室 的信息"));
    } else {
        // The access refusal shows the retry message without the close button's hall-closing
        // connection.
        showRefusal(false);
        logLine(QStringLiteral("OnAccessLessonResponse  请求进入课堂：失败"));
    }
}

namespace {

// The two enter requests carry the same fields.
template <typename Request>
Request enterRequest(const ClientProtocol::ClassroomIdentify &classroom, int handleStatus)
{
    // Both enter messages send dbkey -1, as the access request does, and carry the class power as
    // auth.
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
    // Status 1 logs an enter and 0 a leave. Any other value logs only the start line but is still
    // stored as enterStatus.
    if (handleStatus == 1)
        logLine(QStringLiteral("%1 正在请求进入%2 教室").arg(classroom.userid).arg(classroom.ClassID));
    else if (handleStatus == 0)
        logLine(leaveLine.arg(classroom.userid).arg(classroom.ClassID));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // This is stored before the write so that a reply handled right after send already sees 1
        // or 0 and stepLessonLocked takes the matching branch.
        m_currentClass.enterStatus = handleStatus;
    }
    send(msg);
}

// The caller must hold m_mutex. The class-list loop runs second, so a match there overwrites a
// public-course match, and within each list the last match wins. For example, public power 0 and
// class power 1 give 1. An id found in neither list returns otherwise.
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

// This returns false only for a reply about another class. A failure for the current class still
// returns true, so the caller can run stepLessonLocked and reset the enter state. The heartbeat is
// sent only on success.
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

// Result 1 with enterStatus 1 enters and sets status 3. Result 1 with enterStatus 0 resets the
// whole record. A failure while entering goes back to 100. Every other pair does nothing, so a
// second success reply finds status 3 and does not join twice.
UserSelf::EnterStep UserSelf::stepLessonLocked(int result, int classStatus, qint64 teacherId)
{
    ClientProtocol::ClassroomIdentify &cur = m_currentClass;
    if (result == 1 && cur.enterStatus == 1) {
        cur.ClassStatus = classStatus;
        cur.TeacherId = QString::number(teacherId);
        cur.enterStatus = 3;
        // The power is re-read from the stored lists, keeping the record's own value when the id
        // appears in neither.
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
    // Only Entered returns true. Both enter replies go on to emit the join signals only in that
    // case.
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
            // Gag and the hands-up queue switch are written both to the session switches and to
            // the class record.
            m_functionSwitch.gag = cur.functionSwitch.gag = m.classgagstatus();
            m_functionSwitch.rowOfWheat = cur.functionSwitch.rowOfWheat = m.classrowofwheat();
            // The function status is a bit sum: 1 means camera, 2 means screen share, and 3 means
            // both. This matches how RequestClassFunctionFlagV2 encodes it.
            const int f = m.classfuncstatus();
            if (f == 1 || f == 3)
                cur.functionSwitch.camera = 1;
            if (f == 2 || f == 3)
                cur.functionSwitch.screenShare = 1;
            // The queue is asked for only when the class is running (status not 0) and a teacher
            // id is known. A class that has not started has its record switches reset to defaults.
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
    // The chat room is entered only when peers() returns a live object.
    if (const auto p = peers())
        p->enterChatRoom(joined.ChatRoomId);
}

void UserSelf::OnEnterLessonResponse(const EnterLessonResponse &m)
{
    if (!enterReplyForCurrentClass(m.classid(), m.result(),
                                   QStringLiteral("UserSelf :RequestEnterLesson  请求进教室发送心跳")))
        return;
    // The teacher id is stored on any success, including the success reply to a leave.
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
            // This reply carries gag in the screen-share status field. The camera field uses the
            // same 1/2/3 encoding as the function status.
            s.gag = m.scrrenstaredstatus();
            s.whiteBoard = m.whiteboardstatus();
            if (m.camerastatus() == 1 || m.camerastatus() == 3)
                s.camera = 1;
            if (m.camerastatus() == 2 || m.camerastatus() == 3)
                s.screenShare = 1;
            // The reset comes after the fields are set, so a class that has not started emits
            // default switches.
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

// The box is built on the object's own thread through queueCall. Any box still shown from before
// is deleted later. Only the enter-refused box hides OK and wires its cancel button to close the
// class hall.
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

BaseTipWidget *UserSelf::tipBox() const
{
    return m_tipBox.data();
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
    // Marked before the write, so that a quick reply finds it; a request that
    // was not written takes the mark back, unless a reply moved it on since.
    int before = 0;
    {
        // The previous status is kept so a failed write can restore it. For example, with status 2
        // and a start request, the status becomes 1. If the send fails and the status is still 1,
        // it goes back to 2. If a reply has already set 3, the 3 stays.
        std::lock_guard<std::mutex> lock(m_mutex);
        before = m_currentClass.ClassStatus;
        m_currentClass.ClassStatus = status;
        // A start of the class is newer than an end kept from a closed
        // window: written after it, that end would stop this lesson.
        if (status == 1)
            m_keptEnds.remove_if([classId](const KeptEnd &k) { return k.classId == classId; });
    }
    StartLessonRequest msg;
    msg.set_classid(classId);
    msg.set_status(status);
    msg.set_cdn_type(cdnType);
    msg.set_teacherid(teacherId);
    // Status 1 is tracked as a StartCall, and every other status as an EndCall.
    if (writeLessonCall(status == 1 ? StartCall : EndCall, classId, msg))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_currentClass.ClassStatus == status)
            m_currentClass.ClassStatus = before;
    }
    logLine(QStringLiteral("RequestStartLesson %1 上/下课请求未能发送：没有连接").arg(classId));
    emit signal_lessonRequestNotSent(status == 1 ? StartCall : EndCall, classId);
}

void UserSelf::RequestEndLessonAtClose(int classId, qint64 teacherId)
{
    logLine(QStringLiteral("RequestEndLessonAtClose %1 关闭教室时请求下课").arg(classId));
    {
        // The window's own starts and ends still on their way are the
        // session's now: this end, written after them, ends what they do.
        std::lock_guard<std::mutex> lock(m_mutex);
        adoptWindowCallsLocked(classId);
    }
    keepAndWriteEnd(classId, teacherId);
}

void UserSelf::SettleLessonAtClose(int classId, qint64 teacherId)
{
    enum class Settle { EndWritten, EndNow, Nothing };
    Settle settle = Settle::EndNow;
    {
        // Decided in one step with the answers the network thread takes:
        // a window's call is either still written here (and the session's
        // from now on) or answered, and then its answer is known here.
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_newestLessonCall holds the window's newest start or end for the class. Its endDone
        // flag turns true only when that same end is answered with 1.
        bool endedByAnswer = false;
        const auto newest = m_newestLessonCall.find(classId);
        if (newest != m_newestLessonCall.end()) {
            endedByAnswer = newest->second.endDone;
            m_newestLessonCall.erase(newest);
        }
        const WrittenCall adopted = adoptWindowCallsLocked(classId);
        // A window end still unanswered becomes the kept end, under its existing serial. Its later
        // answer then matches as an own write in settleKeptEndLocked, so no second end is written.
        if (adopted.call == EndCall) {
            // The end on its way is kept as the close's own end is.
            m_keptEnds.remove_if([classId](const KeptEnd &k) { return k.classId == classId; });
            m_keptEnds.push_back(KeptEnd{classId, teacherId, connectionSignature(), adopted.serial});
            settle = Settle::EndWritten;
        } else if (adopted.call == 0 && endedByAnswer) {
            settle = Settle::Nothing;
        }
    }
    switch (settle) {
    case Settle::EndWritten:
        logLine(QStringLiteral("RequestEndLessonAtClose %1 关闭教室时下课请求仍未获回复，由会话保留至其回复").arg(classId));
        break;
    case Settle::Nothing:
        logLine(QStringLiteral("RequestEndLessonAtClose %1 服务器已回复下课，关闭教室时不再发送").arg(classId));
        break;
    case Settle::EndNow:
        // A start on its way, or a start or end whose outcome is not known
        // (lost with the link, not written, refused): ended after it.
        RequestEndLessonAtClose(classId, teacherId);
        break;
    }
}

UserSelf::WrittenCall UserSelf::adoptWindowCallsLocked(int classId)
{
    // A call value of 0 in the starting record means no pending call was found. Every pending
    // window start or end of the class becomes the session's own, and the last one in list order,
    // which has the highest serial, is returned.
    WrittenCall newest{0, 0, classId, true};
    for (WrittenCall &w : m_writtenCalls) {
        if (w.own || w.classId != classId || (w.call != StartCall && w.call != EndCall))
            continue;
        w.own = true;
        newest = w;
    }
    // Erasing this entry stops later answers from updating endDone for a window that has closed.
    m_newestLessonCall.erase(classId);
    return newest;
}

void UserSelf::keepAndWriteEnd(int classId, qint64 teacherId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each class keeps at most one end. The signature ties it to the current connection's
        // session. A serial of 0 means not yet written; writeLessonCall stamps the real serial.
        m_keptEnds.remove_if([classId](const KeptEnd &k) { return k.classId == classId; });
        m_keptEnds.push_back(KeptEnd{classId, teacherId, connectionSignature(), 0});
    }
    StartLessonRequest msg;
    msg.set_classid(classId);
    msg.set_status(0);
    msg.set_cdn_type(0);
    msg.set_teacherid(teacherId);
    if (!writeLessonCall(EndCall, classId, msg, true))
        logLine(QStringLiteral("RequestEndLessonAtClose %1 关闭教室时的下课请求未能发送，连接恢复后重发").arg(classId));
}

bool UserSelf::writeLessonCall(int call, int classId, const google::protobuf::Message &msg, bool own)
{
    // Serials rise by one per write, and the record is stored before the send, so a reply handled
    // during send can already find it.
    const bool lessonCall = call == StartCall || call == EndCall;
    quint64 serial = 0;
    {
        // Noted before the write: its answer may come before send returns.
        std::lock_guard<std::mutex> lock(m_mutex);
        serial = ++m_nextCallSerial;
        m_writtenCalls.push_back(WrittenCall{serial, call, classId, own});
        // The session's own end stamps its serial on the class's kept end. A window's start or end
        // becomes the class's newest call, not yet answered.
        if (own && call == EndCall) {
            for (KeptEnd &k : m_keptEnds)
                if (k.classId == classId)
                    k.serial = serial;
        } else if (!own && lessonCall) {
            m_newestLessonCall[classId] = NewestLessonCall{serial, false};
        }
    }
    if (send(msg))
        return true;
    // Not written: taken back here, unless the link's return has reported
    // it lost meanwhile (then that was its one report).
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = std::find_if(m_writtenCalls.begin(), m_writtenCalls.end(),
                                 [serial](const WrittenCall &w) { return w.serial == serial; });
    // A missing record means lessonCallsAfterReturn already took and reported it. Returning true
    // keeps the caller from reporting the same call a second time as not sent.
    if (it == m_writtenCalls.end())
        return true;
    m_writtenCalls.erase(it);
    // Clearing the serial lets writeKeptEnd send this end again after the link returns.
    for (KeptEnd &k : m_keptEnds)
        if (k.serial == serial)
            k.serial = 0;
    return false;
}

bool UserSelf::takeAnsweredCallLocked(int call, int classId, WrittenCall *taken)
{
    // The first match in list order is the oldest pending call of this kind for the class, and
    // that is the one an answer is credited to.
    const auto it = std::find_if(m_writtenCalls.begin(), m_writtenCalls.end(),
                                 [call, classId](const WrittenCall &w) { return w.call == call && w.classId == classId; });
    if (it == m_writtenCalls.end())
        return false;
    *taken = *it;
    m_writtenCalls.erase(it);
    return true;
}

void UserSelf::noteWindowEndAnswerLocked(const WrittenCall &answered, int result)
{
    const auto newest = m_newestLessonCall.find(answered.classId);
    // The flag is set only when the answered end is still the newest window call. An old end
    // answered after a newer start leaves endDone false.
    if (newest != m_newestLessonCall.end() && newest->second.serial == answered.serial)
        newest->second.endDone = result == 1;
}

// This is used for the hands-up and switches replies, whose records are only dropped.
void UserSelf::takeAnsweredCall(int call, int classId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    WrittenCall taken{};
    takeAnsweredCallLocked(call, classId, &taken);
}

UserSelf::KeptEndSettled UserSelf::settleKeptEndLocked(const WrittenCall *answered, int call, int classId, int result)
{
    // This returns No unless the call is an end, a kept end exists for the class, and either its
    // own write was answered or a window's end succeeded. For example, kept serial 7 answered as
    // own serial 7 with result 0 is erased as Refused, while an own answer with serial 5 leaves it
    // in place.
    if (call != EndCall)
        return KeptEndSettled::No;
    const auto it = std::find_if(m_keptEnds.begin(), m_keptEnds.end(),
                                 [classId](const KeptEnd &k) { return k.classId == classId; });
    if (it == m_keptEnds.end())
        return KeptEndSettled::No;
    // Its own write answered, whatever the answer: a refused end is not
    // written again (the lesson it would end later may be running anew).
    const bool own = answered && answered->own && answered->serial == it->serial;
    // A window's end done: nothing is left to end.
    const bool windowEnded = answered && !answered->own && result == 1;
    if (!own && !windowEnded)
        return KeptEndSettled::No;
    m_keptEnds.erase(it);
    return result == 1 ? KeptEndSettled::Done : KeptEndSettled::Refused;
}

void UserSelf::lessonCallsAfterReturn()
{
    std::list<WrittenCall> lost;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every pending record is taken in one step. None of them can now be answered, because
        // their writes went with the lost connection.
        lost.swap(m_writtenCalls);
        // Their writes went with the lost connection.
        for (KeptEnd &k : m_keptEnds)
            k.serial = 0;
    }
    for (const WrittenCall &w : lost) {
        // A heartbeat is asked again by whoever waits for it (signal_linkBack).
        if (w.own || w.call == HeartBeatCall)
            continue;
        logLine(QStringLiteral("UserSelf 课堂请求的回复随断开的连接丢失 call=%1 classId=%2").arg(w.call).arg(w.classId));
        emit signal_lessonRequestLost(w.call, w.classId);
    }
    // Kept ends are written again on the new connection after the lost calls have been reported.
    writeKeptEnd();
}

void UserSelf::writeKeptEnd()
{
    const std::string signature = connectionSignature();
    std::list<KeptEnd> ends;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An end of another session (the user signed in again since) is not
        // this connection's to write; one written on it already (a close
        // since the return) is not written twice.
        for (auto it = m_keptEnds.begin(); it != m_keptEnds.end();) {
            if (it->signature == signature) {
                // A nonzero serial means this end was already written on the current connection.
                if (it->serial == 0)
                    ends.push_back(*it);
                ++it;
                continue;
            }
            logLine(QStringLiteral("RequestEndLessonAtClose %1 关闭教室时的下课请求属于已结束的会话，不再发送").arg(it->classId));
            it = m_keptEnds.erase(it);
        }
    }
    for (const KeptEnd &k : ends) {
        logLine(QStringLiteral("RequestEndLessonAtClose %1 连接恢复，重发关闭教室时的下课请求").arg(k.classId));
        StartLessonRequest msg;
        msg.set_classid(k.classId);
        msg.set_status(0);
        msg.set_cdn_type(0);
        msg.set_teacherid(k.teacherId);
        // A failed write here leaves the serial at 0 through writeLessonCall's rollback, so the
        // next return tries again.
        writeLessonCall(EndCall, k.classId, msg, true);
    }
}

void UserSelf::lessonCallsGivenUp()
{
    std::list<KeptEnd> ends;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every kept end is dropped and only logged. Nothing is written.
        ends.swap(m_keptEnds);
    }
    for (const KeptEnd &k : ends)
        logLine(QStringLiteral("RequestEndLessonAtClose %1 关闭教室时的下课请求未能发送：重连已放弃").arg(k.classId));
}

void UserSelf::OnStartLessonResponse(const StartLessonResponse &m)
{
    // A status other than 0 or 1 takes no record and settles no kept end. It counts as EndCall but
    // is not for any window.
    const bool known = m.status() == 1 || m.status() == 0;
    const int call = m.status() == 1 ? StartCall : EndCall;
    // The answer of the oldest request of its kind: a window's, or one the
    // session settles for a closed window (its kept end, or a start or end
    // it took over at the close), which no window waits for. An answer
    // nothing here asked for is reported as it is.
    bool noted = false;
    WrittenCall answered{};
    KeptEndSettled kept = KeptEndSettled::No;
    int classId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (known) {
            noted = takeAnsweredCallLocked(call, m.classid(), &answered);
            if (noted && !answered.own && call == EndCall)
                noteWindowEndAnswerLocked(answered, m.result());
            kept = settleKeptEndLocked(noted ? &answered : nullptr, call, m.classid(), m.result());
        }
        classId = m_currentClass.ClassID;
        // A result of 0 for the current class sets its status to 100.
        if (m.classid() == classId && m.result() == 0)
            m_currentClass.ClassStatus = 100;
    }
    // The answer goes to a window if its status is known and it either matched no record or
    // matched a window's record.
    const bool forWindow = known && (!noted || !answered.own);
    if (noted && answered.own) {
        logLine(call == EndCall
                    ? QStringLiteral("RequestEndLessonAtClose %1 关闭教室时的下课请求 result=%2").arg(m.classid()).arg(m.result())
                    : QStringLiteral("RequestEndLessonAtClose %1 关闭教室时未获回复的上课请求 result=%2")
                          .arg(m.classid())
                          .arg(m.result()));
    }
    if (kept == KeptEndSettled::Refused)
        logLine(QStringLiteral("RequestEndLessonAtClose %1 关闭教室时的下课请求被拒绝，不再发送").arg(m.classid()));
    // The lesson status changes and signals below apply only to the current class.
    if (m.classid() != classId) {
        logLine(QStringLiteral("OnStartLessonResponse  忽略其他教室的回复：%1").arg(m.classid()));
        return;
    }
    if (m.result() == 0)
        logLine(QStringLiteral("OnStartLessonResponse 570 上/下课失败"));
    // Any result other than 1, not only 0, ends here. A window still gets the answered signal with
    // that result.
    if (m.result() != 1) {
        if (forWindow)
            emit signal_lessonRequestAnswered(call, classId, m.result());
        return;
    }
    SendHeartBeat();
    logLine(QStringLiteral("OnStartLessonResponse 500  上课回复发送心跳"));
    if (m.status() == 1) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // After a successful start the status is 3, and after a successful end it is 2.
            m_currentClass.ClassStatus = 3;
        }
        // What the session settles for a closed window is no window's to
        // follow: a window of the class open now decides by its own.
        if (forWindow)
            emit Signal_inStreamMedia(fromWireLocal8Bit(m.pushflowurl()));
        logLine(QStringLiteral("OnStartLessonResponse 584 %1上课成功").arg(classId));
    } else if (m.status() == 0) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_currentClass.ClassStatus = 2;
        }
        logLine(QStringLiteral("OnStartLessonResponse 594 %1下课成功").arg(classId));
        if (forWindow)
            emit signal_reportClassOver();
    }
    if (forWindow)
        emit signal_lessonRequestAnswered(call, classId, 1);
}

void UserSelf::OnInnerStartLenssonResponse(const InnerStartLenssonResponse &m)
{
    // The stream URL is emitted without any class check or call record.
    emit Signal_inStreamMedia(fromWireLocal8Bit(m.getflowurl()));
}

void UserSelf::RequestClassFunctionFlagV2(int classId, ClientProtocol::FunctionSwitch switches, StreamUrls urls)
{
    ClassFunctionFlagV2Request msg;
    msg.set_classid(classId);
    // Camera adds 1 and screen share adds 2, so both together send 3. This is the same sum
    // OnEnterLessonV2Response decodes.
    msg.set_classfuncstatus((switches.camera == 1 ? 1 : 0) + (switches.screenShare == 1 ? 2 : 0));
    msg.set_classgagstatus(switches.gag);
    msg.set_classrowofwheat(switches.rowOfWheat);
    msg.set_rtmpurl(urls.rtmpUrl);
    msg.set_flvurl(urls.flvUrl);
    msg.set_hlsurl(urls.hlsUrl);
    if (writeLessonCall(SwitchesCall, classId, msg))
        return;
    logLine(QStringLiteral("RequestClassFunctionFlagV2 %1 课堂状态未能发送：没有连接").arg(classId));
    emit signal_lessonRequestNotSent(SwitchesCall, classId);
}

void UserSelf::RequestClassFunctionFlag(int classId, bool first, bool /*second*/, bool third, int gag)
{
    ClassFunctionFlagRequest msg;
    msg.set_classid(classId);
    // Here the first and third flags are summed as 1 and 2, and the second flag is ignored.
    msg.set_classfuncstatus((first ? 1 : 0) + (third ? 2 : 0));
    msg.set_classgagstatus(gag);
    send(msg);
}
