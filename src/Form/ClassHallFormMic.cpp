// The lesson window's hands-up queue, on-mic speaking and the volume popups.
//
// The lecturer opens and closes hands-up, polls the account server's queue
// and passes it on to the room; every window shows the queue as rows. The
// lecturer calls one queued student at a time onto the microphone: that
// student's window publishes its microphone as the on-mic stream and every
// other window plays it once the student reports success.
//
// Ids are 64-bit throughout; a text is an id only when it is a whole decimal
// number above 0 that fits 64 bits. Controls (Msg_type 7, 8 and 9) count
// only from a lesson controller of this room, and a student publishes only
// after he raised his hand.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "ClassroomDialog/MicListDo.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/mySoundsContrl.h"
#include "Form/LessonEvents.h"
#include "Form/LessonServices.h"
#include "Form/MicSequenceItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDebug>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// Keeps the hands-up queue in m_micQueue, a list of entries that each hold a MicSequenceItem row
// widget, its QListWidgetItem and the User. micQueueIndexOf finds entries by id, slot_HanderInfo
// adds them, and slot_CloseMico_id and slot_CleanMicList remove them, so list rows and entries
// stay in the same order. The speaker is m_nOnMicUserId. The own publish is tracked by
// m_bOnMicStarting and m_bOnMicPublishing, and work waiting for the channel login by
// m_bPublishAfterLogin and m_nPlayAfterLogin, which slot_micChannelLogin consumes. A called
// student runs startOnMicPublish, an optional login, then startOnWheatPublish;
// slot_StudentSendStreamUrl then announces success, and other windows play the stream when they
// get that announcement. Room messages are tracked by m_requests and resent by restatedOnFailure
// only while the state they describe still holds.
const int kMicQueueCapacity = 5;
// Popup placement: the x offsets from the left edge, the width, and the gap above the window's
// bottom edge.
const int kSpeakerPopupX = 9;
const int kMicPopupX = 50;
const int kPopupWidth = 30;
const int kPopupBottomGap = 9;

// A user id from a text: a whole decimal number above 0 that fits 64 bits.
bool parseUserId(const QString &text, qint64 *out)
{
    // A positive qint64 has at most 19 digits, so longer text is refused before parsing.
    if (text.isEmpty() || text.size() > 19)
        return false;
    // Only ASCII digits pass, so signs and spaces are refused even though toLongLong would accept
    // them.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    // Nineteen digits above the qint64 maximum make ok false. "0" and "000" give 0 and are
    // refused. Example: "42" gives 42, while "9999999999999999999" fails.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value <= 0)
        return false;
    *out = value;
    return true;
}

// The rejected text is logged cut to 64 characters, with the kind label saying which message
// brought it.
bool parseUserId(const std::string &text, qint64 *out, const char *kind)
{
    if (parseUserId(QString::fromStdString(text), out))
        return true;
    qWarning().noquote() << QStringLiteral("ClassHallForm 忽略无效的用户id %1 id=%2")
                                .arg(QString::fromLatin1(kind), QString::fromStdString(text).left(64));
    return false;
}

std::string idText(qint64 id)
{
    return std::to_string(id);
}

// The state suffixes are appended to one base path per device; the indeterminate state shows the
// disabled image.
QString indicatorStyle(const char *device)
{
    const QString base = QStringLiteral(":/ClassHallBottom/Resources/ClassHall/ClassHallBottom/Classroom_%1_")
                             .arg(QLatin1String(device));
    return QStringLiteral("QCheckBox::indicator{width:18px;height:18px;}"
                          "QCheckBox::indicator:unchecked{image:url(%1defalut.png);}"
                          "QCheckBox::indicator:unchecked:hover{image:url(%1hover.png);}"
                          "QCheckBox::indicator:unchecked:pressed{image:url(%1pressed.png);}"
                          "QCheckBox::indicator:checked{image:url(%1mute_defalut.png);}"
                          "QCheckBox::indicator:checked:hover{image:url(%1mute_hover.png);}"
                          "QCheckBox::indicator:checked:pressed{image:url(%1mute_pressed.png);}"
                          "QCheckBox::indicator:indeterminate{image:url(%1disable.png);}")
        .arg(base);
}

} // namespace

// ---------------------------------------------------------------------------
// Volume popups

void ClassHallForm::initVolumePopups()
{
    // Both popups are children of the window and share the services' volume controls.
    VolumeControls *controls = m_services->volumeControls();
    m_speakerSoundsContrl = new mySoundsContrl(mySoundsContrl::Speaker, this, controls);
    m_speakerSoundsContrl->setObjectName(QStringLiteral("speakerSoundsContrl"));
    m_micSoundsContrl = new mySoundsContrl(mySoundsContrl::Microphone, this, controls);
    m_micSoundsContrl->setObjectName(QStringLiteral("micSoundsContrl"));
    // Both popups use the same two slots, which tell them apart through sender().
    for (mySoundsContrl *popup : {m_speakerSoundsContrl, m_micSoundsContrl}) {
        popup->resize(kPopupWidth, popup->height());
        connect(popup, &mySoundsContrl::signal_adjustSize, this, &ClassHallForm::slot_soundContontrlChangnal);
        connect(popup, &mySoundsContrl::signal_checked, this, &ClassHallForm::slot_setMicSpeakerChecked);
    }
    m_speakerSoundsContrl->setStyleSheet(indicatorStyle("Speaker"));
    m_micSoundsContrl->setStyleSheet(indicatorStyle("Microphone"));
    placeVolumePopups();
    m_speakerSoundsContrl->show();
    m_micSoundsContrl->show();

    // Both volumes are set to 100 first, and the saved and shown values are then read back from
    // the services.
    m_services->setMicVolume(100);
    m_services->setSpeakerVolume(100);
    // The microphone popup works on the setter's scale.
    m_nSavedMicVolume = m_services->micVolumeAsSet();
    // The saved speaker volume comes from outputVolume, while the popup shows speakerVolume.
    m_nSavedSpeakerVolume = m_services->outputVolume();
    m_micSoundsContrl->setVolume(m_nSavedMicVolume);
    m_micSoundsContrl->setMuted(m_services->isMicMuted());
    m_speakerSoundsContrl->setVolume(m_services->speakerVolume());
    m_speakerSoundsContrl->setMuted(m_services->isOutputMuted());

    // The hands-up signals that only this area uses.
    if (m_events) {
        connect(m_events, &LessonEvents::signal_StudentOnWheatRefused, this,
                &ClassHallForm::slot_StudentOnWheatRefused);
        connect(m_events, &LessonEvents::signal_ZegoLoginChannelStatus, this, &ClassHallForm::slot_micChannelLogin);
    }
}

// Bottom-aligned: with a window height of 600 and a popup height of 120, y = 600 - 120 - 9 = 471.
void ClassHallForm::placeVolumePopups()
{
    if (m_speakerSoundsContrl)
        m_speakerSoundsContrl->move(kSpeakerPopupX, height() - m_speakerSoundsContrl->height() - kPopupBottomGap);
    if (m_micSoundsContrl)
        m_micSoundsContrl->move(kMicPopupX, height() - m_micSoundsContrl->height() - kPopupBottomGap);
}

void ClassHallForm::slot_soundContontrlChangnal()
{
    // The popup grows upwards: its bottom edge stays where it was.
    auto *popup = qobject_cast<mySoundsContrl *>(sender());
    if (!popup)
        return;
    // The x is chosen from the sender, so each popup keeps its own column.
    const int x = popup == m_speakerSoundsContrl ? kSpeakerPopupX : kMicPopupX;
    popup->move(x, height() - popup->height() - kPopupBottomGap);
}

void ClassHallForm::slot_setMicSpeakerChecked(bool muted)
{
    auto *popup = qobject_cast<mySoundsContrl *>(sender());
    if (!popup)
        return;
    // An unmute never restores silence: a saved 0 gives the full volume.
    if (popup == m_speakerSoundsContrl) {
        // A mute saves the current volume and sets 0. An unmute restores the saved value, or 100
        // when 0 was saved. The volume is set before the mute flag.
        int volume = 0;
        if (muted) {
            m_nSavedSpeakerVolume = m_services->outputVolume();
        } else {
            volume = m_nSavedSpeakerVolume > 0 ? m_nSavedSpeakerVolume : 100;
        }
        m_services->setOutputVolume(volume);
        popup->setVolume(volume);
        popup->setMuted(muted);
        m_services->setOutputMuted(muted);
    } else if (popup == m_micSoundsContrl) {
        int volume = 0;
        if (muted) {
            m_nSavedMicVolume = m_services->micVolumeAsSet();
        } else {
            volume = m_nSavedMicVolume > 0 ? m_nSavedMicVolume : 100;
        }
        m_services->setMicVolume(volume);
        popup->setVolume(volume);
        popup->setMuted(muted);
        m_services->setMicMuted(muted);
    }
}

// ---------------------------------------------------------------------------
// Opening and closing hands-up

qint64 ClassHallForm::lecturerIdNumber() const
{
    // 0 when m_strLecturerId is not a valid id, and that 0 is what the requests then carry.
    qint64 id = 0;
    return parseUserId(m_strLecturerId, &id) ? id : 0;
}

bool ClassHallForm::handsUpOpen(const char *kind) const
{
    // While hands-up is closed nobody is queued or on the mic: a queue or
    // a speaker the server still names is left over from an earlier round,
    // and his stream is published by nobody.
    if (m_classroom.functionSwitch.rowOfWheat != 0)
        return true;
    qWarning().noquote() << QStringLiteral("ClassHallForm 举手已关闭，忽略 %1").arg(QString::fromLatin1(kind));
    return false;
}

// Example: 3 queued gives "正在排队:3/5".
void ClassHallForm::setMicQueueHeader(int count)
{
    ui->checkBox_raiseHandList->setText(QStringLiteral("正在排队:%1/%2").arg(count).arg(kMicQueueCapacity));
}

// The queue is cleared whether hands-up opens or closes. Opening forgets the speaker and starts
// the poll; closing stops the poll and the speaker's stream. The switch is reported and sent to
// the room last.
void ClassHallForm::on_checkBox_MicStatus_clicked(bool checked)
{
    setMicQueueHeader(0);
    slot_CleanMicList();
    // Also reached from the end button: the box follows the state.
    ui->checkBox_MicStatus->setChecked(checked);
    ClientProtocol::FunctionSwitch &sw = m_classroom.functionSwitch;
    if (checked) {
        sw.rowOfWheat = 1;
        m_nOnMicUserId = 0;
        ui->checkBox_MicStatus->setText(QStringLiteral("关闭举手"));
        ui->listWidget_raiseHandList->show();
        // The poll's answer arrives in slot_ChatRoomMicListFromSevCallBack.
        m_micQueueTimer->start(m_services->micListPollMs());
    } else {
        sw.rowOfWheat = 0;
        ui->checkBox_MicStatus->setText(QStringLiteral("开启举手"));
        ui->listWidget_raiseHandList->hide();
        m_micQueueTimer->stop();
        if (m_nOnMicUserId != 0)
            m_services->stopLessonStream(idText(m_nOnMicUserId));
        m_nOnMicUserId = 0;
    }
    m_strOnMicUserName.clear();
    reportSwitches();
    sendHandsUpSwitch();
}

// The state is read when the message is sent, so a resend after a flip carries the newer value.
void ClassHallForm::sendHandsUpSwitch()
{
    const std::string id =
        m_services->sendMicStatus(m_classroom.ChatRoomId, m_classroom.functionSwitch.rowOfWheat != 0 ? 1 : 0);
    m_requests->controlSent(id, restatedOnFailure(QStringLiteral("handsUp"), QStringLiteral("举手开关通知"),
                                                  [this] { sendHandsUpSwitch(); }));
}

// Every window starts a new round: the queue is empty and the hand is lowered. On close it also
// stops its own publish and the speaker's playback, and forgets waiting work.
void ClassHallForm::slot_ChatRoomMicStatusCallBack(int64_t roomId, bool open, const std::string &sender)
{
    if (!acceptControl("7", roomId, sender))
        return;
    setMicQueueHeader(0);
    slot_CleanMicList();
    // A new round: a hand raised before counts no more.
    m_bHandRaised = false;
    m_classroom.functionSwitch.rowOfWheat = open ? 1 : 0;
    if (open) {
        ui->toolButton_HandStatus->setEnabled(true);
        ui->widget_raiseHand->show();
    } else {
        ui->widget_raiseHand->hide();
        m_bPublishAfterLogin = false;
        m_nPlayAfterLogin = 0;
        if (m_bOnMicPublishing || m_bOnMicStarting) {
            m_services->stopPublish(0);
            m_bOnMicPublishing = false;
            m_bOnMicStarting = false;
        }
        if (m_nOnMicUserId != 0)
            m_services->stopLessonStream(idText(m_nOnMicUserId));
    }
    m_nOnMicUserId = 0;
}

// ---------------------------------------------------------------------------
// Raising a hand, the poll and the queue lists

void ClassHallForm::on_toolButton_HandStatus_clicked(bool)
{
    // The button stays disabled until a refusal, a failure or the own row's removal re-enables it.
    ui->toolButton_HandStatus->setEnabled(false);
    m_bHandRaised = true;
    // Registered before the request goes out, so its outcome is caught.
    noteRequest(UserSelf::HandUpCall, [this](LessonRequests::Outcome o) { handUpEnded(o); });
    m_services->requestStudentOnWheat(m_classroom.ClassID, m_services->ownId(), lecturerIdNumber(),
                                      m_services->ownNickname());
    qWarning().noquote() << QStringLiteral("%1  教室的 %2学生请求上麦").arg(m_classroom.ClassID).arg(m_services->ownId());
}

// Refusals for another class are ignored.
void ClassHallForm::slot_StudentOnWheatRefused(int classId)
{
    if (classId != m_classroom.ClassID)
        return;
    qWarning().noquote() << QStringLiteral("%1 教室拒绝了举手请求").arg(classId);
    m_bHandRaised = false;
    // Re-enabled only when the user is not queued, the queue is not full and the user is not the
    // lecturer.
    if (!m_bInMicQueue && m_micQueue.size() < kMicQueueCapacity && !ownIsLecturerId())
        ui->toolButton_HandStatus->setEnabled(true);
}

void ClassHallForm::handUpEnded(LessonRequests::Outcome outcome)
{
    // A refusal of the server lowers the hand itself (above).
    if (outcome == LessonRequests::Outcome::Done || outcome == LessonRequests::Outcome::Refused)
        return;
    tellFailed(outcome == LessonRequests::Outcome::TimedOut ? QStringLiteral("举手超时，请重试")
                                                            : QStringLiteral("举手失败，请重试"));
    // If the own row has reached the queue meanwhile, the hand stays raised.
    if (m_bInMicQueue)
        return;
    m_bHandRaised = false;
    if (m_micQueue.size() < kMicQueueCapacity && !ownIsLecturerId())
        ui->toolButton_HandStatus->setEnabled(true);
}

// Fired by m_micQueueTimer.
void ClassHallForm::slot_updateWheatList()
{
    m_services->requestOnWheatOrderAndStatus(m_classroom.ClassID, lecturerIdNumber());
}

void ClassHallForm::slot_ChatRoomMicListFromSevCallBack(qint64 roomId,
                                                        std::list<nim_chatroom::ChatRoomMemberInfo> members)
{
    if (!acceptRoomEvent("mic list from server", roomId) || !handsUpOpen("mic list from server"))
        return;
    mergeMicList(members);
    // Only the lecturer relays, and only a non-empty list.
    if (ownIsLecturerId() && !members.empty()) {
        // The next poll tells the room again: nothing owed if this one is lost.
        m_services->sendMicList(roomId, members);
    }
}

void ClassHallForm::slot_ChatRoomMicListCallBack(int64_t roomId,
                                                 const std::list<nim_chatroom::ChatRoomMemberInfo> &members,
                                                 const std::string &sender)
{
    // Other windows take the relayed list only from a controller of this room.
    if (!acceptControl("9", roomId, sender))
        return;
    mergeMicList(members);
}

void ClassHallForm::mergeMicList(const std::list<nim_chatroom::ChatRoomMemberInfo> &members)
{
    // Rows are only added by a list, never removed.
    for (const nim_chatroom::ChatRoomMemberInfo &m : members) {
        qint64 id = 0;
        // Entries with an invalid id are skipped and logged with kind "9".
        if (!parseUserId(m.account_id, &id, "9"))
            continue;
        if (micQueueIndexOf(id) < 0)
            slot_HanderInfo(User(id, QString::fromStdString(m.nick), QString()));
    }
}

// Linear search by id; -1 when absent.
int ClassHallForm::micQueueIndexOf(qint64 userId) const
{
    for (int i = 0; i < m_micQueue.size(); ++i)
        if (m_micQueue[i].user.id() == userId)
            return i;
    return -1;
}

// Rows are appended in the same order to the list widget and to m_micQueue, which keeps view rows
// and queue indexes in step.
void ClassHallForm::slot_HanderInfo(User user)
{
    QListWidget *list = ui->listWidget_raiseHandList;
    auto *row = new MicSequenceItem(user.id(), user.name(), list);
    auto *item = new QListWidgetItem(list);
    item->setSizeHint(QSize(list->width(), row->height()));
    list->setItemWidget(item, row);
    m_micQueue.append(MicQueueEntry{row, item, user});
    row->setNumber(QStringLiteral("%1.").arg(user.name()));
    const int count = m_micQueue.size();
    setMicQueueHeader(count);
    const bool lecturer = ownIsLecturerId();
    // At 5 queued, a student cannot raise a hand.
    if (count >= kMicQueueCapacity && !lecturer)
        ui->toolButton_HandStatus->setEnabled(false);
    // The own row puts the user in the queue and keeps the button disabled.
    if (user.id() == m_services->ownId() && !lecturer) {
        m_bInMicQueue = true;
        ui->toolButton_HandStatus->setEnabled(false);
    }
    // The lecturer stops polling at capacity; slot_CloseMico_id restarts it when a row goes.
    if (lecturer && count >= kMicQueueCapacity)
        m_micQueueTimer->stop();
}

// The item is taken out and deleted, while the row widget is deleted later.
void ClassHallForm::slot_CloseMico_id(INTUSERID userId)
{
    const int index = micQueueIndexOf(userId);
    if (index >= 0) {
        const MicQueueEntry entry = m_micQueue.takeAt(index);
        QListWidget *list = ui->listWidget_raiseHandList;
        list->removeItemWidget(entry.item);
        delete list->takeItem(list->row(entry.item));
        entry.row->deleteLater();
        setMicQueueHeader(m_micQueue.size());
        if (userId == m_services->ownId()) {
            m_bInMicQueue = false;
            m_bHandRaised = false;
        }
    }
    // The button and the poll are checked again even when the id had no row.
    const bool lecturer = ownIsLecturerId();
    if (m_micQueue.size() < kMicQueueCapacity && !m_bInMicQueue && !lecturer)
        ui->toolButton_HandStatus->setEnabled(true);
    // The poll runs only while hands-up is open.
    if (lecturer && m_micQueue.size() < kMicQueueCapacity && m_classroom.functionSwitch.rowOfWheat == 1)
        m_micQueueTimer->start(m_services->micListPollMs());
}

// The header and m_bHandRaised are left alone here; callers set the header themselves.
void ClassHallForm::slot_CleanMicList()
{
    QListWidget *list = ui->listWidget_raiseHandList;
    while (!m_micQueue.isEmpty()) {
        const MicQueueEntry entry = m_micQueue.takeFirst();
        list->removeItemWidget(entry.item);
        delete list->takeItem(list->row(entry.item));
        entry.row->deleteLater();
    }
    m_bInMicQueue = false;
}

// An id with no row is ignored; the same holds for the two slots below.
void ClassHallForm::slot_HandUp(User user)
{
    const int index = micQueueIndexOf(user.id());
    if (index >= 0)
        m_micQueue[index].row->setConnecting(true);
}

void ClassHallForm::slot_HandUpSucc(User user)
{
    const int index = micQueueIndexOf(user.id());
    if (index >= 0)
        m_micQueue[index].row->setOnMic();
}

void ClassHallForm::slot_HandUpFailed(User user)
{
    const int index = micQueueIndexOf(user.id());
    if (index >= 0)
        m_micQueue[index].row->setFailed();
}

// ---------------------------------------------------------------------------
// The lecturer's popup on a row

void ClassHallForm::slot_MicListDo(const QModelIndex &index)
{
    // The pressed user is kept by id: rows may go before the choice.
    m_micPressedPos = QCursor::pos();
    // A view row index is a queue index, since both keep the same order.
    const int row = index.isValid() ? index.row() : -1;
    m_nMicPressedUserId = row >= 0 && row < m_micQueue.size() ? m_micQueue[row].user.id() : 0;
    // Reads the buttons held at this moment. Only the lecturer's right press opens the popup.
    if (QApplication::mouseButtons() != Qt::RightButton || !ownIsLecturerId())
        return;
    closeMicListDo();
    auto *popup = new MicListDo(nullptr);
    popup->setObjectName(QStringLiteral("MicListDo"));
    connect(popup, &MicListDo::signal_bottom, this, &ClassHallForm::slot_MicHandDown);
    connect(popup, &MicListDo::signal_top, this, &ClassHallForm::slot_MicHandUp);
    popup->move(m_micPressedPos.x() - 8, m_micPressedPos.y() - 8);
    m_micListDo = popup;
    registerPopup(popup);
    popup->show();
}

void ClassHallForm::closeMicListDo()
{
    // Reached from the popup's own click: it goes once that has returned.
    if (!m_micListDo)
        return;
    // Close hides the popup at once; deletion waits until its click handler has returned.
    m_micListDo->close();
    m_micListDo->deleteLater();
    m_micListDo = nullptr;
}

void ClassHallForm::slot_MicHandUp()
{
    closeMicListDo();
    // The user is found again by id; if he has left, nothing happens.
    const int index = m_nMicPressedUserId != 0 ? micQueueIndexOf(m_nMicPressedUserId) : -1;
    if (index < 0)
        return;
    const MicQueueEntry entry = m_micQueue[index];
    // A row already connecting is not called again.
    if (entry.row->isConnecting())
        return;
    const qint64 target = entry.user.id();
    const QString name = entry.user.name();
    // The current speaker's name comes from his row, or from the saved name if his row has gone.
    if (m_nOnMicUserId != target && m_nOnMicUserId != 0) {
        // The current student goes off first.
        const qint64 current = m_nOnMicUserId;
        const int currentIndex = micQueueIndexOf(current);
        const QString currentName = currentIndex >= 0 ? m_micQueue[currentIndex].user.name() : m_strOnMicUserName;
        sendOnMicCall(false, current, currentName);
        m_services->requestOffWheat(m_classroom.ClassID, lecturerIdNumber(), current);
        slot_CloseMico_id(current);
    }
    // Set before the call is sent, so the resend check in sendOnMicCall already holds.
    m_nOnMicUserId = target;
    m_strOnMicUserName = name;
    sendOnMicCall(true, target, name);
    slot_HandUp(entry.user);
}

void ClassHallForm::sendOnMicCall(bool on, qint64 userId, const QString &name)
{
    // Each resend sends a new message, which is tracked again.
    const std::string id =
        m_services->sendHandsMicStatus(m_classroom.ChatRoomId, on ? 1 : 0, idText(userId), name.toStdString());
    // Made again only while it still holds: the student called is still the
    // one on the mic, the one taken off has not been called again.
    m_requests->controlSent(id, restatedOnFailure(QStringLiteral("mic:%1").arg(userId),
                                                  on ? QStringLiteral("上麦通知") : QStringLiteral("下麦通知"),
                                                  [this, on, userId, name] {
                                                      // An on call is resent while userId is still the
                                                      // speaker; an off call while he is not. Example: off
                                                      // for 42, then 42 called again gives true == false,
                                                      // so the off is not resent.
                                                      if ((m_nOnMicUserId == userId) == on)
                                                          sendOnMicCall(on, userId, name);
                                                  }));
}

void ClassHallForm::slot_MicHandDown()
{
    // The off call and the server request are sent whatever the state; playback stops only for the
    // current speaker.
    closeMicListDo();
    const int index = m_nMicPressedUserId != 0 ? micQueueIndexOf(m_nMicPressedUserId) : -1;
    if (index < 0)
        return;
    const MicQueueEntry entry = m_micQueue[index];
    const qint64 id = entry.user.id();
    if (id == m_nOnMicUserId) {
        m_services->stopLessonStream(idText(id));
        m_nOnMicUserId = 0;
        m_strOnMicUserName.clear();
    }
    sendOnMicCall(false, id, entry.user.name());
    m_services->requestOffWheat(m_classroom.ClassID, lecturerIdNumber(), id);
    qWarning().noquote() << QStringLiteral("发送教室%1 的%2同学下麦请求").arg(m_classroom.ClassID).arg(id);
    slot_CloseMico_id(id);
}

// ---------------------------------------------------------------------------
// On the mic, in every window

void ClassHallForm::slot_ChatRoomHandsStatusCallBack(int64_t roomId, bool on, std::string userId, std::string nick,
                                                     const std::string &sender)
{
    // The nick is not used; rows are found by id.
    Q_UNUSED(nick)
    if (!acceptControl("8", roomId, sender))
        return;
    qint64 id = 0;
    if (!parseUserId(userId, &id, "8"))
        return;
    const qint64 own = m_services->ownId();
    User user(id, QString(), QString());
    if (on) {
        // Every window marks the called row as connecting.
        slot_HandUp(user);
        if (id == own && !m_bOnMicPublishing) {
            // Only a student who raised his hand goes on the mic.
            if (!m_bHandRaised && !m_bInMicQueue) {
                qWarning().noquote() << QStringLiteral("ClassHallForm 未举手，忽略上麦通知 sender=%1")
                                            .arg(QString::fromStdString(sender).left(64));
                return;
            }
            startOnMicPublish();
            return;
        }
        // The own publish stops when another student is called.
        if (id != own && (m_bOnMicPublishing || m_bOnMicStarting)) {
            // Another student replaces this one.
            m_bOnMicPublishing = false;
            m_bOnMicStarting = false;
            m_bPublishAfterLogin = false;
            slot_CloseMico_id(own);
            m_services->stopPublish(0);
        }
        // Only the tracked speaker changes here; playback waits for his success announcement.
        if (id != own && m_nOnMicUserId != id) {
            if (m_nOnMicUserId != 0)
                slot_CloseMico_id(m_nOnMicUserId);
            m_nOnMicUserId = id;
        }
        return;
    }
    // An off call for the user stops his own publish. An off call for another user stops playback
    // of his stream.
    if (id == own) {
        m_bOnMicPublishing = false;
        m_bOnMicStarting = false;
        m_bPublishAfterLogin = false;
        m_services->stopPublish(0);
    } else {
        if (m_nPlayAfterLogin == id)
            m_nPlayAfterLogin = 0;
        m_services->setOnWheatReplay(false);
        m_services->stopLessonStream(idText(id));
    }
    slot_CloseMico_id(id);
}

void ClassHallForm::slot_StudentSendStreamUrl(std::string rtmp, std::string flv, std::string hls)
{
    // Addresses of a publish this window has stopped since are old news.
    if (!m_bOnMicStarting && !m_bOnMicPublishing) {
        qWarning().noquote() << QStringLiteral("ClassHallForm 未在上麦，忽略上麦推流地址");
        return;
    }
    // Marks publishing, shows the own row as on the mic, announces success to the room and hands
    // the addresses to the server.
    m_bOnMicPublishing = true;
    const qint64 own = m_services->ownId();
    slot_HandUpSucc(User(own, m_services->ownNickname(), QString()));
    sendOwnOnMicResult();
    ClientProtocol::StreamUrls urls;
    urls.rtmpUrl = std::move(rtmp);
    urls.flvUrl = std::move(flv);
    urls.hlsUrl = std::move(hls);
    m_services->requestStudentOnWheatSuccess(m_classroom.ClassID, own, lecturerIdNumber(), urls);
}

void ClassHallForm::slot_ChatRoomHandsMicSuccStatusCallBack(int64_t roomId, bool succeeded, std::string userId,
                                                            const std::string &sender)
{
    if (!acceptOwnAnnouncement("10", roomId, userId, sender))
        return;
    qint64 id = 0;
    // Only the tracked speaker counts; other ids are ignored.
    if (!parseUserId(userId, &id, "10") || id != m_nOnMicUserId)
        return;
    const User user(id, QString(), QString());
    if (succeeded) {
        slot_HandUpSucc(user);
        playOnMicStream(id);
    } else {
        slot_HandUpFailed(user);
    }
}

// The on flag is not used; only the named speaker counts.
void ClassHallForm::slot_CurrentOnWheatPlay(qint64 roomId, bool on, std::string userId)
{
    Q_UNUSED(on)
    if (!acceptRoomEvent("on mic from server", roomId) || !handsUpOpen("on mic from server"))
        return;
    // The server's 0 means nobody is on the mic.
    if (userId == "0")
        return;
    qint64 id = 0;
    // An id already tracked as speaker is not played a second time.
    if (!parseUserId(userId, &id, "on mic from server") || id == m_nOnMicUserId)
        return;
    slot_HandUpSucc(User(id, QString(), QString()));
    playOnMicStream(id);
    m_nOnMicUserId = id;
}

void ClassHallForm::sendOwnOnMicResult()
{
    // Resent only while the user is still publishing.
    const std::string id = m_services->sendHandsMicSuccStatus(m_classroom.ChatRoomId, 1, idText(m_services->ownId()));
    const QString name = QStringLiteral("上麦结果通知");
    m_requests->controlSent(id, restatedOnFailure(QStringLiteral("onMicResult"), name, [this] {
        if (m_bOnMicPublishing)
            sendOwnOnMicResult();
    }));
}

void ClassHallForm::slot_onWheatState(qint64 roomId, std::list<nim_chatroom::ChatRoomMemberInfo> queue,
                                      qint64 speakerId)
{
    // Runs once each time m_resyncMicQueue is set. The flag is cleared before the hands-up check,
    // so a closed hands-up uses it up too.
    if (!m_resyncMicQueue || !acceptRoomEvent("on mic state", roomId))
        return;
    m_resyncMicQueue = false;
    if (!handsUpOpen("on mic state"))
        return;
    // The queue as the server keeps it: rows it no longer has go, new ones come.
    QSet<qint64> queued;
    for (const nim_chatroom::ChatRoomMemberInfo &m : queue) {
        qint64 id = 0;
        if (parseUserId(m.account_id, &id, "on mic state"))
            queued.insert(id);
    }
    // Example: local {5, 7, 9}, server queue {7}, speaker 9: only 5 goes, and 9 stays as the
    // speaker.
    QList<qint64> gone;
    for (const MicQueueEntry &entry : m_micQueue)
        if (!queued.contains(entry.user.id()) && entry.user.id() != speakerId)
            gone << entry.user.id();
    for (qint64 id : gone)
        slot_CloseMico_id(id);
    mergeMicList(queue);
    // Taken off the mic meanwhile: the own stream stops.
    const qint64 own = m_services->ownId();
    if ((m_bOnMicPublishing || m_bOnMicStarting) && speakerId != own && !queued.contains(own)) {
        qWarning().noquote() << QStringLiteral("ClassHallForm 离开聊天室期间已被下麦，停止推流");
        m_bOnMicPublishing = false;
        m_bOnMicStarting = false;
        m_bPublishAfterLogin = false;
        m_services->stopPublish(0);
        slot_CloseMico_id(own);
    }
    // Another student's stream played here stops when he is on no more.
    if (!ownIsLecturerId() && m_nOnMicUserId != 0 && m_nOnMicUserId != speakerId) {
        if (m_nPlayAfterLogin == m_nOnMicUserId)
            m_nPlayAfterLogin = 0;
        m_services->setOnWheatReplay(false);
        m_services->stopLessonStream(idText(m_nOnMicUserId));
        m_nOnMicUserId = 0;
    }
}

// ---------------------------------------------------------------------------
// The class channel for the on-mic stream

void ClassHallForm::startOnMicPublish()
{
    // Without a working microphone the stream would carry nothing: the
    // student is told, and the on-mic result says it failed.
    if (!m_services->microphoneWorks()) {
        showKitFailureBox(QStringLiteral("未检测到您的设备，请检查您的设备!"), false);
        reportOwnOnMicFailed();
        return;
    }
    // Set before any login, so an off call or a close during the login can still stop it.
    m_bOnMicStarting = true;
    if (!m_services->kitLoggedIn()) {
        // Publishing waits for the channel login.
        m_bPublishAfterLogin = true;
        loginMicChannel();
        return;
    }
    m_services->startOnWheatPublish(m_services->ownIdText().toStdString());
}

void ClassHallForm::playOnMicStream(qint64 userId)
{
    if (!m_services->kitLoggedIn()) {
        // Only one play waits; a later call replaces the waiting id.
        m_nPlayAfterLogin = userId;
        loginMicChannel();
        return;
    }
    m_services->playOnWheatStream(idText(userId));
}

void ClassHallForm::loginMicChannel()
{
    // One login at a time; what waits for it is taken when it reports.
    if (m_bMicChannelLogin)
        return;
    m_bMicChannelLogin = true;
    m_services->setChannel(m_classroom.ClassID);
    m_services->setRole(0);
    // The channel is named by the class id as text.
    m_services->loginChannel(std::to_string(m_classroom.ClassID), 1);
}

void ClassHallForm::slot_micChannelLogin(std::string channel, bool succeeded)
{
    // Logins for other channels are ignored.
    if (channel != std::to_string(m_classroom.ClassID))
        return;
    m_bMicChannelLogin = false;
    if (!succeeded) {
        // What waits stays waiting: the media area retries the login.
        if (m_bPublishAfterLogin || m_nPlayAfterLogin != 0)
            qWarning().noquote() << QStringLiteral("ClassHallForm 登录频道%1失败，连麦等待重新登录")
                                        .arg(QString::fromStdString(channel));
        return;
    }
    // The waiting work is taken and cleared before it runs.
    const bool publish = m_bPublishAfterLogin;
    const qint64 play = m_nPlayAfterLogin;
    m_bPublishAfterLogin = false;
    m_nPlayAfterLogin = 0;
    if (publish)
        m_services->startOnWheatPublish(m_services->ownIdText().toStdString());
    // Played only if the user is still the speaker.
    if (play != 0 && play == m_nOnMicUserId)
        m_services->playOnWheatStream(idText(play));
}
