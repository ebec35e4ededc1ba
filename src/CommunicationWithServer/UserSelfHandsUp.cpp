// The account session's hands-up requests and replies: on the mic, off, the
// order and status (see UserSelf.cpp for the list of the class's files).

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


// The request is recorded as a HandUpCall through writeLessonCall, so
// OnClassStudentOnWheatResponse can take the record back when the answer arrives. If nothing could
// be written, the caller learns it from signal_lessonRequestNotSent instead of from a reply.
void UserSelf::RequestStudentOnWheat(int classId, qint64 studentId, qint64 teacherId, const QString &nickname)
{
    ClassStudentOnWheatRequest msg;
    msg.set_classid(classId);
    msg.set_userid(studentId);
    msg.set_teacherid(teacherId);
    msg.set_nickname(toWireUtf8(nickname));
    if (writeLessonCall(HandUpCall, classId, msg))
        return;
    logLine(QStringLiteral("RequestStudentOnWheat %1 举手请求未能发送：没有连接").arg(classId));
    emit signal_lessonRequestNotSent(HandUpCall, classId);
}

// Unlike the hands-up request, this one is sent without a call record, and the send result is
// ignored. Its reply handler does nothing.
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
    // Asked again once the link is back (signal_linkBack).
    if (!send(msg))
        logLine(QStringLiteral("RequestOnWheatOrderAndStatus %1 上麦队列请求未能发送：没有连接，连接恢复后重新请求").arg(classId));
}

// This is sent untracked, and the reply handler for it does nothing.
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
    // The current class id and its chat room are read together under the lock. A reply for any
    // other class is dropped so that its queue is never shown in the wrong room.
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
    // A failed result emits nothing, not even the state signal.
    if (m.result() != 1)
        return;
    ChatRoomMemberList members;
    // Each queued student becomes a chat-room member whose account id is the decimal text of the
    // student id.
    for (const OnWheatStudentInfo &s : m.onwheatstudentinfolist()) {
        nim_chatroom::ChatRoomMemberInfo info;
        info.account_id = std::to_string(s.studentid());
        info.nick = s.nickname();
        members.push_back(info);
    }
    // The member-list and current-speaker signals fire only when the queue has entries. The state
    // signal always fires, so listeners also learn of an empty queue together with the reply's
    // on-mic student id.
    if (!members.empty()) {
        emit signal_ChatRoomMicListCallBack(roomId, members);
        emit signal_sendCurrentOnWheatFromSer(roomId, true, std::to_string(m.onwheatstudentid()));
    }
    emit signal_onWheatState(roomId, members, m.onwheatstudentid());
}

void UserSelf::OnClassFunctionFlagResponse(const ClassFunctionFlagResponse &) {}

void UserSelf::OnClassFunctionFlagV2Response(const ClassFunctionFlagV2Response &m)
{
    // The call record is taken whatever the class, so a reply for a class left since still clears
    // the pending entry. Only a reply for the current class is reported onward.
    takeAnsweredCall(SwitchesCall, m.classid());
    int current = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        current = m_currentClass.ClassID;
    }
    if (m.classid() == current)
        emit signal_lessonRequestAnswered(SwitchesCall, m.classid(), m.result());
}

void UserSelf::OnClassStudentOnWheatResponse(const ClassStudentOnWheatResponse &m)
{
    // The record is dropped before the class check, for the same reason as for the switches reply.
    takeAnsweredCall(HandUpCall, m.classid());
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        current = m.classid() == m_currentClass.ClassID;
    }
    // For another class, a success is dropped silently and only a refusal is logged.
    if (!current) {
        if (m.result() != 1)
            logLine(QStringLiteral("OnClassStudentOnWheatResponse  忽略其他教室的回复：%1").arg(m.classid()));
        return;
    }
    // A refusal for the current class emits both the refused signal and the answered signal
    // carrying the result code. A success emits only the answered signal.
    if (m.result() != 1) {
        logLine(QStringLiteral("OnClassStudentOnWheatResponse  %1 教室拒绝上麦请求 result=%2").arg(m.classid()).arg(m.result()));
        emit signal_StudentOnWheatRefused(m.classid());
    }
    emit signal_lessonRequestAnswered(HandUpCall, m.classid(), m.result());
}
void UserSelf::OnClassStudentOnWheatSuccessResponse(const ClassStudentOnWheatSuccessResponse &) {}
void UserSelf::OnOffWheatResponse(const OffWheatResponse &) {}
