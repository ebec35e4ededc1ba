// The lesson window's members, chat-room notifications and member control:
// the member list with its head pictures, the teacher's card, the grey
// notice lines, removal from the lesson, mute all and the member popup.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "ClassroomDialog/PersonnelOperatForm.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/ClassMemberIconLoad.h"
#include "CustomControls/MemberListItemModel.h"
#include "Form/AddFriend.h"
#include "Form/LessonServices.h"
#include "Form/MemberRecord.h"

#include <QDebug>
#include <QMouseEvent>
#include <QScrollBar>

#include <functional>

namespace {

// Turns the IM kit's chat-room callbacks into the lesson window's member state: entering the room,
// online member lists, user cards and head pictures, enter and exit announcements, and room
// notifications. These feed the member model rows, the set of room admins and the grey notice
// lines in the message pane. Mute-all keeps four things in step: the stored switch
// m_classroom.functionSwitch.gag, the button look, every row's muted flag and the own input box.
// Its room message is tracked through m_requests, and muteAllEnded rolls the local change back if
// the message fails. A press on the member list is first recorded by PressWatcher;
// slot_memberListDo then opens a popup whose buttons mute, kick after a confirm box, or add a
// friend. Removal by the exit callback or by notification 313 both go through showRemovalNotice,
// which shows one notice whose dismissal closes the window.
const char kMuteAllOn[] = "7";
const char kMuteAllOff[] = "8";
const int kRemovalReason = 2; // removed by a room administrator

// Shown as the input box's text while the user may not speak; applyOwnInput puts it there.
QString mutedHint()
{
    return QStringLiteral("您已被管理员禁言！");
}

// Notice lines are appended to the message pane as HTML, so nicknames are escaped first; a nick
// containing "<b>" then shows as text instead of turning the rest of the line bold.
QString escaped(const std::string &text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

// The normal, hover and pressed states all use the same image, so the mute-all button does not
// change as the mouse moves over it or presses it.
QString muteAllStyle(const char *image)
{
    const QString url = QStringLiteral(":/ClassRight/Resources/ClassHall/ClassRight/%1").arg(QLatin1String(image));
    return QStringLiteral("QPushButton{border-image:url(%1);}"
                          "QPushButton:hover{border-image:url(%1);}"
                          "QPushButton:pressed{border-image:url(%1);}")
        .arg(url);
}

// Tells the window which button pressed the member list, and where, before
// the view reports the pressed row.
class PressWatcher : public QObject
{
public:
    // Keeps the callback that receives the button and the global press position.
    PressWatcher(QObject *parent, std::function<void(Qt::MouseButton, QPoint)> onPress)
        : QObject(parent)
        , m_onPress(std::move(onPress))
    {
    }

protected:
    // Double clicks are reported as presses too. The base result is returned, so the event still
    // reaches the view, and the view's own press and click handling runs after the callback has
    // stored the button.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto *e = static_cast<QMouseEvent *>(event);
            m_onPress(e->button(), e->globalPos());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(Qt::MouseButton, QPoint)> m_onPress;
};

} // namespace

void ClassHallForm::initMemberControl()
{
    // The watcher is parented to the window and goes with it. It stores the button and the
    // position that slot_memberListDo later reads to decide whether to open the popup and where to
    // put it.
    auto *watcher = new PressWatcher(this, [this](Qt::MouseButton button, QPoint globalPos) {
        m_memberPressButton = button;
        m_menuPos = globalPos;
    });
    // Mouse events of an item view arrive at its viewport, so the filter sits there rather than on
    // the view.
    ui->listView_member->viewport()->installEventFilter(watcher);
    // The button starts with the look that matches the stored switch; a gag of 1 shows the muted
    // look.
    setMuteAllLook(m_classroom.functionSwitch.gag == 1);
}

// ---------------------------------------------------------------------------
// Small steps

void ClassHallForm::appendNoticeLine(const QString &escapedText)
{
    // The caller passes text that is already escaped, because %1 goes into the HTML as it is.
    ui->textEdit_MessageShow->append(
        QStringLiteral("<p style=\"color:#a0a0a0;margin-top:5px; margin-bottom:5px;\">"
                       "<span style=\"background-color:#f8fafa\">%1</span></p>")
            .arg(escapedText));
}

void ClassHallForm::updateMemberCount()
{
    // The member tab shows the model's row count, so 12 rows give "成员(12)". The message pane is
    // then scrolled to its end and the list repainted.
    ui->tabWidget_show->setTabText(1, QStringLiteral("成员(%1)").arg(m_memberModel->rowCount()));
    QScrollBar *bar = ui->textEdit_MessageShow->verticalScrollBar();
    bar->setValue(bar->maximum());
    ui->listView_member->viewport()->update();
}

void ClassHallForm::applyOwnInput()
{
    // Either the user's own mute or another controller's mute-all disables input and send.
    // setPlainText replaces whatever had been typed with the hint.
    if (m_bSelfMuted || m_bAllMutedByOther) {
        ui->textEdit_information->setEnabled(false);
        ui->textEdit_information->setPlainText(mutedHint());
        ui->pushButton_send->setEnabled(false);
        return;
    }
    // Clearing removes the hint, so it cannot be sent as a message once input opens again.
    ui->textEdit_information->clear();
    ui->textEdit_information->setEnabled(true);
    ui->pushButton_send->setEnabled(true);
    ui->textEdit_information->setFocus();
}

void ClassHallForm::setMuteAllLook(bool muted)
{
    // The button shows the action the next click will take: while muted it shows the lift image
    // and tooltip.
    if (muted) {
        ui->pushButton_forbidden->setStyleSheet(muteAllStyle("permission_to _speak.png"));
        ui->pushButton_forbidden->setToolTip(QStringLiteral("解除禁言"));
    } else {
        ui->pushButton_forbidden->setStyleSheet(muteAllStyle("forbidden_to _speak.png"));
        ui->pushButton_forbidden->setToolTip(QStringLiteral("禁言"));
    }
}

// Each row's flag is muted && account != exceptAccount, and an empty exceptAccount excludes
// nobody. With muted true and except "123", the row of 123 gets false and every other row gets
// true. With muted false, every row gets false.
void ClassHallForm::setAllMembersMuted(bool muted, const QString &exceptAccount)
{
    for (int row = 0; row < m_memberModel->rowCount(); ++row) {
        const QModelIndex index = m_memberModel->index(row, 0);
        const bool flag = muted && (exceptAccount.isEmpty()
                                    || index.data(MemberListItemModel::MemberAccidRole).toString() != exceptAccount);
        m_memberModel->setData(index, flag, MemberListItemModel::MemberMutedRole);
    }
    // The list delegate draws the muted flag from the role data, so the viewport is repainted.
    ui->listView_member->viewport()->update();
}

void ClassHallForm::showRemovalNotice()
{
    // One kick may bring both the exit callback and notification 313: one
    // notice, and one close after it is dismissed.
    if (m_bRemoved)
        return;
    // Set before the box is built, so a second call from the other removal path returns at the
    // guard above.
    m_bRemoved = true;
    // The box has no parent and is application-modal, so it blocks the other windows until it is
    // dismissed.
    auto *box = new BaseTipWidget(nullptr);
    box->setMessage(QStringLiteral("您已被管理员踢出教室！"));
    box->setFixedSize(389, 208);
    box->setCancelText(QStringLiteral("确定"));
    box->setOkVisible(false);
    box->setWindowModality(Qt::ApplicationModal);
    // The OK button is hidden, which leaves the cancel button as the only way out; it leads to
    // slot_closeBannedFrom, which closes the window.
    connect(box, &BaseTipWidget::signal_cancelClicked, this, &ClassHallForm::slot_closeBannedFrom);
    m_kickTipWidget = box;
    registerPopup(box);
    box->show();
}

// ---------------------------------------------------------------------------
// The room

void ClassHallForm::slot_ChatRoomInfoCallBack(int code, const nim_chatroom::ChatRoomInfo &info,
                                              const nim_chatroom::ChatRoomMemberInfo &myInfo)
{
    // Only the room id is checked; the result code is not looked at.
    Q_UNUSED(code)
    if (!isOwnRoom(info.id))
        return;
    // Entered while in the room: the link came back and entered again.
    if (m_bInChatRoom) {
        // Re-entering only goes through reenterRoom. The member fetch and the entry announcement
        // below run on the first entry only.
        reenterRoom(info, myInfo);
        return;
    }
    m_chatReplay.entered(QString::fromStdString(myInfo.nick), myInfo.enter_timetag);
    // The answer arrives in slot_GetChatRoomMemberCallBack.
    m_services->getMembersOnline(m_classroom.ChatRoomId);
    // Announces the own entry with flag 1. Other windows receive it in
    // slot_ChatRoomMembEnterCallBack.
    m_services->sendChatRoomMembEnterMsg(m_classroom.ChatRoomId, 1, m_services->ownIdText().toStdString(),
                                         m_services->ownNickname().toStdString());
    // Set before runRestatements, so whatever that runs sees the window as in the room.
    m_bInChatRoom = true;
    // The input is changed only when the user is muted; if not muted, the input box is left as it
    // is.
    m_bSelfMuted = myInfo.is_muted;
    if (m_bSelfMuted)
        applyOwnInput();
    runRestatements();
}

void ClassHallForm::slot_GetChatRoomMemberCallBack(int64_t roomId,
                                                   const std::list<nim_chatroom::ChatRoomMemberInfo> &members)
{
    if (!acceptRoomEvent("members", roomId))
        return;
    qWarning().noquote() << QStringLiteral("slot_GetChatRoomMemberCallBack 获取课程在线用户列表");
    // The admin set is updated for every listed member, whatever the state. Only members with
    // state 1 get a row, and a user card is requested for them so their head picture can load.
    for (const nim_chatroom::ChatRoomMemberInfo &m : members) {
        const QString account = QString::fromStdString(m.account_id);
        // The room's creator and administrators may steer the lesson too.
        if (m.type == 1 || m.type == 2)
            m_roomAdmins.insert(account);
        else
            m_roomAdmins.remove(account);
        if (m.state == 1) {
            m_memberModel->addMember(memberRecordFrom(m));
            m_services->getChatRoomUserCard(m.account_id);
        }
        // Runs once per listed member, inside the loop, so the count is right after the last one.
        updateMemberCount();
    }
    qWarning().noquote() << QStringLiteral("slot_GetChatRoomMemberCallBack  显示课程在线用户");
}

// One loader per card, each downloading on its own thread.
void ClassHallForm::slot_GetChatRoomUserCardCallBack(const std::list<nim::UserNameCard> &cards)
{
    for (const nim::UserNameCard &card : cards) {
        // One loader per card; a child of the window, which gives up its
        // download when the window goes.
        auto *loader = new ClassMemberIconLoad(this);
        // Queued, so slot_finishedIcon runs in the window's thread and not in the loader's.
        connect(loader, qOverload<const QString &, const QPixmap &>(&ClassMemberIconLoad::signal_finished), this,
                &ClassHallForm::slot_finishedIcon, Qt::QueuedConnection);
        loader->setAccidAndUrl(QString::fromStdString(card.accid()), QString::fromStdString(card.icon()));
        loader->start(QThread::InheritPriority);
    }
}

// The row is looked up by account rather than by a stored index, because rows can be added and
// removed while the download runs.
void ClassHallForm::slot_finishedIcon(QString account, QPixmap picture)
{
    const int row = m_memberModel->rowOfAccid(account);
    if (row < 0)
        return; // the member has left meanwhile
    m_memberModel->setData(m_memberModel->index(row, 0), picture, MemberListItemModel::MemberHeadRole);
    ui->listView_member->viewport()->update();
}

// Every card overwrites the teacher labels, so with several cards the last one is shown.
void ClassHallForm::slot_GetChatRoomTeachaerUserCardCallBack(const std::list<nim::UserNameCard> &cards)
{
    for (const nim::UserNameCard &card : cards) {
        ui->label_teacherName->setText(QString::fromStdString(card.name()));
        ui->label_icon->setHeadImage(QString::fromStdString(card.icon()), QString::fromStdString(card.accid()));
    }
}

// ---------------------------------------------------------------------------
// Members entering and leaving, notifications

void ClassHallForm::slot_ChatRoomMembEnterCallBack(int64_t roomId, bool entered, std::string userId, std::string nick,
                                                   const std::string &sender)
{
    // Drops announcements that acceptOwnAnnouncement does not accept for code "11".
    if (!acceptOwnAnnouncement("11", roomId, userId, sender))
        return;
    // Only a teacher or an assistant sees enter and exit lines; students get no notice.
    const bool staff = m_classroom.power == static_cast<int>(ClassRole::Teacher)
                       || m_classroom.power == static_cast<int>(ClassRole::Assistant);
    if (staff)
        appendNoticeLine((entered ? QStringLiteral("%1进入教室") : QStringLiteral("%1退出教室")).arg(escaped(nick)));
    // An entry ends here; an exit goes on to clear that user's mic state.
    if (entered)
        return;
    bool ok = false;
    // A user id that is not a number is ignored. "0" parses to 0 and only reaches the queue
    // removal below.
    const qint64 id = QString::fromStdString(userId).toLongLong(&ok);
    if (!ok)
        return;
    // The id != 0 check keeps a leaving user with id 0 from matching an empty on-mic value. If the
    // leaver was on the mic, his stream stops and nobody is on the mic.
    if (id != 0 && id == m_nOnMicUserId) {
        m_services->stopLessonStream(std::to_string(id));
        m_nOnMicUserId = 0;
    }
    // Removes the leaver's hands-up row, if he has one, and re-enables the own hand button when
    // the queue has room.
    slot_CloseMico_id(id);
}

void ClassHallForm::slot_ChatRoomNotifyCallBack(const nim_chatroom::ChatRoomNotification &notification, int64_t roomId)
{
    if (!acceptRoomEvent("notification", roomId))
        return;
    const nim_chatroom::ChatRoomNotification &n = notification;
    // An empty own account never matches a target, because of the isEmpty checks below.
    const QString own = m_services->ownIdText();
    const QString op = escaped(n.operator_nick);
    // One line per target nickname; %1 the target, %2 the operator.
    auto perTarget = [&](const QString &pattern) {
        for (const std::string &nick : n.target_nicks)
            appendNoticeLine(pattern.arg(escaped(nick), op));
    };
    // For each target, the own mute flag and input are updated if the target is the user. A row's
    // muted flag is set only if the account has a row.
    auto setMuted = [&](bool muted) {
        for (const std::string &target : n.target_ids) {
            const QString account = QString::fromStdString(target);
            if (!own.isEmpty() && account == own) {
                m_bSelfMuted = muted;
                applyOwnInput();
            }
            const int row = m_memberModel->rowOfAccid(account);
            if (row >= 0)
                m_memberModel->setData(m_memberModel->index(row, 0), muted, MemberListItemModel::MemberMutedRole);
            ui->listView_member->viewport()->update();
        }
    };

    switch (n.id) {
    // 302 removes the operator, not the targets, from the admin set and the member rows.
    case 302:
        m_roomAdmins.remove(QString::fromStdString(n.operator_id));
        m_memberModel->removeMemberByAccid(QString::fromStdString(n.operator_id));
        updateMemberCount();
        break;
    // 303 and 304 only write notice lines.
    case 303:
        perTarget(QStringLiteral("%1 被 %2拉黑"));
        break;
    case 304:
        perTarget(QStringLiteral("%1 被 %2 解除拉黑"));
        break;
    // 305 mutes the targets before its lines are written, and 306 unmutes them.
    case 305:
        setMuted(true);
        perTarget(QStringLiteral("%1 被 %2 禁言"));
        break;
    case 306:
        setMuted(false);
        perTarget(QStringLiteral("%1 被 %2 解除禁言"));
        break;
    // 307 and 308 add the targets to the admin set or remove them from it, then write lines.
    case 307:
        for (const std::string &target : n.target_ids)
            m_roomAdmins.insert(QString::fromStdString(target));
        perTarget(QStringLiteral("%1 被 %2 设置为管理员"));
        // Only the operator's nick is shown here.
        break;
    case 308:
        for (const std::string &target : n.target_ids)
            m_roomAdmins.remove(QString::fromStdString(target));
        perTarget(QStringLiteral("%1 被 %2 取消管理员"));
        break;
    case 309:
        perTarget(QStringLiteral("%1 被 %2 设置为固定成员"));
        break;
    case 310:
        perTarget(QStringLiteral("%1 被 %2 取消固定成员"));
        break;
    case 311:
        appendNoticeLine(QStringLiteral("%1 关闭了聊天室").arg(op));
        break;
    case 312:
        appendNoticeLine(QStringLiteral("聊天室信息更新了"));
        break;
    // Every target leaves the admin set and the member list. The lines are written before the
    // removal notice, so they are already in the pane behind the box.
    case 313: {
        bool self = false;
        for (const std::string &target : n.target_ids) {
            const QString account = QString::fromStdString(target);
            self = self || (!own.isEmpty() && account == own);
            m_roomAdmins.remove(account);
            m_memberModel->removeMemberByAccid(account);
            updateMemberCount();
        }
        perTarget(QStringLiteral("%1 被 %2 踢出了聊天室"));
        if (self)
            showRemovalNotice();
        break;
    }
    // 314 and 315 only write lines; the rows' muted flags are not changed.
    case 314:
        perTarget(QStringLiteral("%1 被 %2 临时禁言"));
        break;
    case 315:
        perTarget(QStringLiteral("%1 被 %2 取消禁言"));
        break;
    default:
        break; // 301 is the relay's; others mean nothing here
    }
}

void ClassHallForm::slot_ChatRoomExitCallBack(int64_t roomId, int code, nim_chatroom::NIMChatRoomExitReason reason)
{
    // Only an exit from the own room with kRemovalReason reaches the notice; every other exit
    // reason is ignored here.
    Q_UNUSED(code)
    if (!isOwnRoom(roomId) || reason != kRemovalReason)
        return;
    // The IM kit has left the room already: the leave clean-up must not
    // announce or leave again.
    m_bInChatRoom = false;
    // m_bInChatRoom is cleared before the notice, so the close that follows its dismissal does not
    // leave the room again.
    showRemovalNotice();
}

// The box emitted the signal that got here, so it is deleted later and not at once. The window's
// close is then requested.
void ClassHallForm::slot_closeBannedFrom()
{
    if (m_kickTipWidget) {
        m_kickTipWidget->deleteLater();
        m_kickTipWidget = nullptr;
    }
    slot_requestClose();
}

// ---------------------------------------------------------------------------
// Mute all

void ClassHallForm::slot_SendTempMute()
{
    // A reference, so the changes below land in the stored switches that reportSwitches sends.
    ClientProtocol::FunctionSwitch &sw = m_classroom.functionSwitch;
    const qint64 room = m_classroom.ChatRoomId;
    // The user's own switch replaces a mute-all another controller sent.
    m_bAllMutedByOther = false;
    // Taken back if the room does not hear it.
    const bool muting = sw.gag != 1;
    // Counts the mute-all messages still waiting for an answer; each one's callback takes one off.
    ++m_muteAllInFlight;
    // muting is captured so a failed answer knows which change to undo.
    auto ended = [this, muting](LessonRequests::Outcome o) {
        --m_muteAllInFlight;
        muteAllEnded(muting, o);
    };
    // The local state changes at once, before the room has answered. A failure undoes it in
    // muteAllEnded.
    if (sw.gag == 1) {
        sw.gag = 0;
        setMuteAllLook(false);
        m_requests->controlSent(m_services->sendAllMebTempMuteMsg(room, kMuteAllOff), ended);
        m_services->setRoomMute(room, false);
        appendNoticeLine(QStringLiteral("教室 被 我 解除禁言"));
        // The flag was cleared above, so the own input opens again if only the other's mute-all
        // had closed it.
        applyOwnInput();
        setAllMembersMuted(false, QString());
    } else {
        sw.gag = 1;
        setMuteAllLook(true);
        m_requests->controlSent(m_services->sendAllMebTempMuteMsg(room, kMuteAllOn), ended);
        m_services->setRoomMute(room, true);
        // The sender's own row and input stay free.
        setAllMembersMuted(true, m_services->ownIdText());
        appendNoticeLine(QStringLiteral("教室 被 我 禁言"));
    }
    reportSwitches();
}

// Done needs nothing more. Any other outcome tells the user, and the change is undone if the
// switch still shows it.
void ClassHallForm::muteAllEnded(bool muting, LessonRequests::Outcome outcome)
{
    if (outcome == LessonRequests::Outcome::Done)
        return;
    tellFailed(muting ? QStringLiteral("禁言失败，请重试") : QStringLiteral("解除禁言失败，请重试"));
    // Switched again since: the newer switch stands.
    ClientProtocol::FunctionSwitch &sw = m_classroom.functionSwitch;
    // Example: a mute (muting true) fails after the user has already lifted it again, so gag is 0;
    // 0 == 1 gives false, which differs from true, and nothing is undone.
    if ((sw.gag == 1) != muting)
        return;
    sw.gag = muting ? 0 : 1;
    setMuteAllLook(!muting);
    // When a failed mute is undone, every row is cleared. When a failed lift is undone, the rows
    // are muted again except the own one.
    setAllMembersMuted(!muting, muting ? QString() : m_services->ownIdText());
    reportSwitches();
}

void ClassHallForm::sendMuteAllLifted()
{
    const qint64 room = m_classroom.ChatRoomId;
    // Tracked like slot_SendTempMute's messages but resent on failure through restatedOnFailure.
    const std::string id = m_services->sendAllMebTempMuteMsg(room, kMuteAllOff);
    ++m_muteAllInFlight;
    const LessonRequests::Handler restated =
        restatedOnFailure(QStringLiteral("muteAll"), QStringLiteral("解除禁言通知"), [this] {
            // A resend goes out only while gag is still not 1, so a later mute-all is never
            // overwritten by an old lift.
            if (m_classroom.functionSwitch.gag != 1)
                sendMuteAllLifted();
        });
    m_requests->controlSent(id, [this, restated](LessonRequests::Outcome o) {
        --m_muteAllInFlight;
        restated(o);
    });
    // The room's own mute is lifted locally without waiting for the answer.
    m_services->setRoomMute(room, false);
}

void ClassHallForm::endMuteAll()
{
    // A mute-all ends with the lesson: the stored switch goes back to 0, so
    // the room's own mute goes too (else every student's chat is refused in
    // the next lesson while his input looks open), every window hears "8",
    // and the button and the rows show the switch again.
    ClientProtocol::FunctionSwitch &sw = m_classroom.functionSwitch;
    // Nothing to end unless mute-all is on.
    if (sw.gag != 1)
        return;
    sw.gag = 0;
    setMuteAllLook(false);
    sendMuteAllLifted();
    // The own input is reopened only when another controller's mute-all had closed it.
    if (m_bAllMutedByOther) {
        m_bAllMutedByOther = false;
        applyOwnInput();
    }
    setAllMembersMuted(false, QString());
}

void ClassHallForm::slot_SendAllMebTempMute(int64_t roomId, const std::string &nick, bool muted,
                                            const std::string &sender)
{
    Q_UNUSED(nick)
    // An empty sender is the window's own call for the stored switches;
    // anything received must come from one who steers the lesson.
    if (sender.empty()) {
        if (!acceptRoomEvent("7/8", roomId))
            return;
    } else if (!acceptControl(muted ? kMuteAllOn : kMuteAllOff, roomId, sender)) {
        return;
    }
    ClientProtocol::FunctionSwitch &sw = m_classroom.functionSwitch;
    // A mute closes the own input and mutes every row but the sender's. With an empty sender, the
    // window's own replay, no row is excepted, the own row included.
    if (muted) {
        setMuteAllLook(true);
        sw.gag = 1;
        m_bAllMutedByOther = true;
        applyOwnInput();
        setAllMembersMuted(true, QString::fromStdString(sender));
        appendNoticeLine(QStringLiteral("教室 被 禁言"));
    } else {
        setMuteAllLook(false);
        sw.gag = 0;
        m_bAllMutedByOther = false;
        appendNoticeLine(QStringLiteral("教室 被  解除禁言"));
        applyOwnInput();
        setAllMembersMuted(false, QString());
    }
}

// ---------------------------------------------------------------------------
// The member popup

void ClassHallForm::slot_memberListDo(const QModelIndex &index)
{
    // The view works through the proxy, while the roles and setData below use the source model.
    const QModelIndex source = m_memberProxy->mapToSource(index);
    if (!source.isValid())
        return;
    // The selection is stored on every press, left or right; the popup buttons and slot_sealedID
    // use it later.
    m_selectedMemberIndex = source;
    const QString account = source.data(MemberListItemModel::MemberAccidRole).toString();
    m_selectedMember = User(source.data(MemberListItemModel::MemberIdRole).toLongLong(),
                            source.data(MemberListItemModel::MemberNameRole).toString(), QString());
    m_selectedMember.setIdText(account);
    // PressWatcher recorded the button before the view emitted this, so only a right press goes on
    // to open the popup.
    if (m_memberPressButton != Qt::RightButton)
        return;

    const QString own = m_services->ownIdText();
    const bool isSelf = !own.isEmpty() && account == own;
    const int memberType = source.data(MemberListItemModel::MemberTypeRole).toInt();
    // MemberMenu::None means this role gets no popup for this member.
    const MemberMenu menu = memberMenuFor(static_cast<ClassRole>(m_classroom.power), memberType, isSelf);
    if (menu == MemberMenu::None)
        return;

    // An earlier popup is deleted later, since it may still be handling an event.
    if (m_personnelOperatForm)
        m_personnelOperatForm->deleteLater();
    auto *popup = new PersonnelOperatForm(nullptr);
    popup->configure(menu, source.data(MemberListItemModel::MemberMutedRole).toBool());
    connect(popup, &PersonnelOperatForm::signal_buttonClicked, this, &ClassHallForm::slot_PersonnelOperatForm);
    m_personnelOperatForm = popup;
    // Placed 8 pixels up and left of the press, so the cursor lands inside the popup.
    popup->move(m_menuPos - QPoint(8, 8));
    popup->show();
}

void ClassHallForm::slot_PersonnelOperatForm(int button)
{
    const qint64 room = m_classroom.ChatRoomId;
    switch (button) {
    // Flips the row's flag locally and tells the IM kit. The later 305 or 306 notification sets
    // the same flag again in every window.
    case PersonnelOperatForm::MuteButton: {
        if (m_personnelOperatForm)
            m_personnelOperatForm->close();
        // Found again by account: rows may have come and gone since the press.
        const int row = m_memberModel->rowOfAccid(m_selectedMember.idText());
        if (row < 0)
            return; // the member left meanwhile
        m_selectedMemberIndex = m_memberModel->index(row, 0);
        const bool muted = m_selectedMemberIndex.data(MemberListItemModel::MemberMutedRole).toBool();
        m_memberModel->setData(m_selectedMemberIndex, !muted, MemberListItemModel::MemberMutedRole);
        m_services->setMuteList(room, m_selectedMember.idText().toStdString(), !muted);
        ui->listView_member->viewport()->update();
        break;
    }
    // Nothing is kicked here: only the box's OK leads to slot_sealedID, and its cancel does
    // nothing in this window.
    case PersonnelOperatForm::KickButton: {
        if (m_tipWidget)
            m_tipWidget->deleteLater();
        auto *box = new BaseTipWidget(nullptr);
        box->setMessage(QStringLiteral("确定要把%1的踢出教室吗？").arg(m_selectedMember.name()));
        box->setOkText(QStringLiteral("确定"));
        box->setCancelText(QStringLiteral("再忍忍"));
        box->setFixedSize(389, 208);
        box->setWindowModality(Qt::ApplicationModal);
        connect(box, &BaseTipWidget::signal_okClicked, this, &ClassHallForm::slot_sealedID);
        m_tipWidget = box;
        box->show();
        if (m_personnelOperatForm)
            m_personnelOperatForm->close();
        break;
    }
    // The add-friend window is marked with the friend profile when one is found. It is frameless
    // and stays on top.
    case PersonnelOperatForm::AddFriendButton: {
        if (m_addFriend)
            m_addFriend->deleteLater();
        auto *window = new AddFriend(m_selectedMember.name(), m_selectedMember.idText());
        if (const auto profile = m_services->findFriendProfile(m_selectedMember.idText().toStdString()))
            window->setIsFriend(*profile);
        window->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_addFriend = window;
        registerPopup(window);
        window->show();
        if (m_personnelOperatForm)
            m_personnelOperatForm->close();
        break;
    }
    default:
        break;
    }
}

// Kicks the stored selection; with an empty account it does nothing. The rows go in every window
// when notification 313 arrives.
void ClassHallForm::slot_sealedID()
{
    const std::string account = m_selectedMember.idText().toStdString();
    if (account.empty())
        return;
    m_services->kickMember(m_classroom.ChatRoomId, account, std::string());
}
