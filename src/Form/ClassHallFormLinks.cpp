// The lesson window and its two links: what a link did not carry (told, then
// taken back or announced again), and the room entered again after a loss
// (the window brought in line with what the services keep, the chat said
// meanwhile replayed from the room's history).

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/MemberListItemModel.h"
#include "Form/LessonChatHtml.h"
#include "Form/LessonServices.h"

#include <QDebug>
#include <QTimer>

// ---------------------------------------------------------------------------
// What a link did not carry

void ClassHallForm::tellFailed(const QString &text)
{
    qWarning().noquote() << QStringLiteral("ClassHallForm %1").arg(text);
    ui->textEdit_MessageShow->append(LessonChat::greyLine(text));
    scrollChatToBottom();
}

LessonRequests::Handler ClassHallForm::restatedOnFailure(const QString &key, const QString &name,
                                                         std::function<void()> restate)
{
    return [this, key, name, restate](LessonRequests::Outcome outcome) {
        if (outcome == LessonRequests::Outcome::Done) {
            // A later one of the same key went through: nothing is owed.
            m_restatements.remove(key);
            return;
        }
        tellFailed(QStringLiteral("%1未送达，连接恢复后重发").arg(name));
        m_restatements.insert(key, restate);
    };
}

void ClassHallForm::runRestatements()
{
    // Each says what the window runs now, or nothing when that has moved on.
    const QMap<QString, std::function<void()>> owed = m_restatements;
    m_restatements.clear();
    for (const std::function<void()> &restate : owed)
        restate();
}

void ClassHallForm::noteRequest(int call, LessonRequests::Handler handler)
{
    m_requests->requestMade(call, std::move(handler));
}

void ClassHallForm::slot_lessonRequestNotSent(int call, int classId)
{
    if (classId == m_classroom.ClassID)
        m_requests->requestNotSent(call);
}

void ClassHallForm::slot_lessonRequestAnswered(int call, int classId, int result)
{
    if (classId == m_classroom.ClassID)
        m_requests->requestAnswered(call, result);
}

void ClassHallForm::switchesEnded(LessonRequests::Outcome outcome)
{
    if (outcome == LessonRequests::Outcome::Done) {
        m_switchesFailing = false;
        return;
    }
    if (outcome == LessonRequests::Outcome::Refused)
        return;
    // The switches are the window's state as a whole: they go again, as
    // they then stand, until the server has them.
    if (!m_switchesFailing)
        tellFailed(QStringLiteral("课堂状态未送达，连接恢复后重发"));
    m_switchesFailing = true;
    // Lost with a link that is back now: they go at once.
    if (outcome == LessonRequests::Outcome::Lost) {
        if (m_requests->pending(UserSelf::SwitchesCall) == 0)
            reportSwitches();
        return;
    }
    QTimer::singleShot(m_services->lessonRequestTimeoutMs(), this, [this] {
        if (m_switchesFailing && m_requests->pending(UserSelf::SwitchesCall) == 0)
            reportSwitches();
    });
}

// ---------------------------------------------------------------------------
// The room entered again

void ClassHallForm::reenterRoom(const nim_chatroom::ChatRoomInfo &info,
                                const nim_chatroom::ChatRoomMemberInfo &myInfo)
{
    qWarning().noquote() << QStringLiteral("ClassHallForm 重新进入聊天室 %1，与服务端同步").arg(info.id);
    const qint64 room = m_classroom.ChatRoomId;
    // What was said meanwhile: the history before this entry, back to the
    // last line shown before the loss (and any earlier loss not replayed).
    showReceivedLines(m_chatReplay.reopen(QString::fromStdString(myInfo.nick), myInfo.enter_timetag));
    askReplayPage();
    // The members present, asked again: those gone meanwhile go. The entry
    // was announced once; nobody heard this user leave.
    removeAllMembers();
    m_services->getMembersOnline(room);
    // What the room did not hear goes first: a mute lifted with the
    // lesson's end, made again, is what the room's mute is to follow.
    runRestatements();
    // The user's own mute and the room's.
    m_bSelfMuted = myInfo.is_muted;
    followRoomMute(info.mute_all, myInfo.type == nim_chatroom::kNIMChatRoomMemberTypeCreator
                                      || myInfo.type == nim_chatroom::kNIMChatRoomMemberTypeManager);
    applyOwnInput();
    // What the account server keeps: the on-mic queue and speaker, and for
    // those who follow the lesson its state (the heartbeat's class status).
    // With the account link still down these are not written; its return
    // asks them again.
    askServerState(!ownIsLecturerId());
}

void ClassHallForm::slot_accountLinkBack()
{
    // Whatever changed at the account server while the link was down (a
    // student taken off the mic, the lesson ended or lost), and whatever the
    // window asked meanwhile that could not be written, whichever link came
    // back first. The lecturer learns the lesson's state too: the server
    // may no longer run the lesson his window runs.
    qWarning().noquote() << QStringLiteral("ClassHallForm 与服务器的连接已恢复，重新获取上麦队列和课堂状态");
    askServerState(true);
}

void ClassHallForm::askServerState(bool lessonState)
{
    m_resyncMicQueue = true;
    m_services->requestOnWheatOrderAndStatus(m_classroom.ClassID, lecturerIdNumber());
    if (lessonState) {
        m_resyncLessonState = true;
        m_services->sendHeartBeat();
    }
}

void ClassHallForm::followRoomMute(bool muted, bool manager)
{
    // A mute-all of this window still on its way was made after this entry
    // (one on its way at the loss was answered at the loss, ahead of the
    // entry): the room has it or refuses it later, and that stands.
    if (m_muteAllInFlight > 0)
        return;
    ClientProtocol::FunctionSwitch &sw = m_classroom.functionSwitch;
    // The room refuses the chat of its ordinary members while muted.
    m_bAllMutedByOther = muted && !manager;
    if (muted == (sw.gag == 1))
        return;
    sw.gag = muted ? 1 : 0;
    setMuteAllLook(muted);
    appendNoticeLine(muted ? QStringLiteral("教室 被 禁言") : QStringLiteral("教室 被  解除禁言"));
    // The lecturer's switches follow the room too.
    if (ownIsLecturerId())
        reportSwitches();
}

void ClassHallForm::removeAllMembers()
{
    QStringList accounts;
    for (int row = 0; row < m_memberModel->rowCount(); ++row)
        accounts << m_memberModel->index(row, 0).data(MemberListItemModel::MemberAccidRole).toString();
    for (const QString &account : accounts)
        m_memberModel->removeMemberByAccid(account);
    m_roomAdmins.clear();
    updateMemberCount();
}

void ClassHallForm::askReplayPage()
{
    const quint64 serial = ++m_replaySerial;
    m_chatReplay.pageAsked(m_services->getMsgHistoryOnline(m_classroom.ChatRoomId, m_chatReplay.pageStart(),
                                                           LessonChatReplay::kPageLimit));
    QTimer::singleShot(m_services->lessonRequestTimeoutMs(), this, [this, serial] {
        // A page being handed on is left to end, at once.
        if (serial == m_replaySerial && m_chatReplay.isOpen())
            showReceivedLines(m_chatReplay.close());
    });
}

void ClassHallForm::slot_ChatRoomHistoryCallBack(int64_t roomId, int64_t ask, int code, int count, int64_t oldest,
                                                 const std::vector<int64_t> &chatTimes)
{
    if (!acceptRoomEvent("history", roomId))
        return;
    if (!m_chatReplay.historyBegins(ask, code, count, oldest,
                                    std::vector<qint64>(chatTimes.begin(), chatTimes.end())))
        qWarning().noquote() << QStringLiteral("ClassHallForm 聊天记录应答 %1 不显示 code=%2").arg(ask).arg(code);
}

void ClassHallForm::slot_ChatRoomHistoryEndCallBack(int64_t roomId, int64_t ask)
{
    if (!acceptRoomEvent("history", roomId))
        return;
    bool askMore = false;
    showReceivedLines(m_chatReplay.historyEnds(ask, &askMore));
    if (askMore)
        askReplayPage();
}

void ClassHallForm::showReceivedLines(const std::vector<LessonChatReplay::Line> &lines)
{
    for (const LessonChatReplay::Line &line : lines)
        showReceivedLine(line);
}

void ClassHallForm::slot_classStatusChange(ClientProtocol::ClassRoomStatus status)
{
    // A status asked before the newest heartbeat says less than that one's
    // answer will: the window waits for it.
    if (status.ClassID == m_classroom.ClassID && (m_settleCall != 0 || m_resyncLessonState)
        && !m_services->classStatusIsCurrent()) {
        qWarning().noquote() << QStringLiteral("ClassHallForm 较早心跳的课堂状态，等待之后的回复");
        return;
    }
    // A start or end whose outcome the status settles first; what the
    // window follows after a loss then finds it settled.
    settleFromClassStatus(status);
    if (!m_resyncLessonState || status.ClassID != m_classroom.ClassID)
        return;
    m_resyncLessonState = false;
    // A "2" or "3" said while the window was out of the room cannot come
    // again; the server's class status says where the lesson stands.
    const bool running = status.status == 1;
    if (ownIsLecturerId()) {
        lecturerFollowsServer(running);
        return;
    }
    const bool shown = m_lessonState == LessonState::Running || m_lessonState == LessonState::Starting;
    if (running == shown)
        return;
    if (running) {
        qWarning().noquote() << QStringLiteral("ClassHallForm 离开聊天室期间已上课，加载上课界面");
        classingStatus(true, QString(), QString(), m_classroom.TeacherId);
        m_lessonState = LessonState::Running;
        if (!m_classroom.TeacherId.isEmpty())
            m_services->getChatRoomTeacherUserCard(m_classroom.TeacherId.toStdString());
        return;
    }
    qWarning().noquote() << QStringLiteral("ClassHallForm 离开聊天室期间已下课，加载下课界面");
    const QString q = QStringLiteral("q");
    classingStatus(false, q, q, q);
    m_lessonState = LessonState::Over;
}

void ClassHallForm::lecturerFollowsServer(bool running)
{
    // Only a lesson the window runs with nothing on its way: a start or an
    // end still unanswered decides the state itself.
    if (running || m_lessonState != LessonState::Running || m_requests->pending(UserSelf::StartCall) > 0
        || m_requests->pending(UserSelf::EndCall) > 0)
        return;
    // The server lost the lesson (ended, or restarted) while the link was
    // down: the window ends it as "下课" does, without asking the server for
    // what it already has, so that the room hears it; "上课" starts it again.
    qWarning().noquote() << QStringLiteral("ClassHallForm 服务器上课程已不在进行，结束本窗口的课程");
    endLesson(false);
    tellFailed(QStringLiteral("服务器上本节课已不在进行，请重新上课"));
}
