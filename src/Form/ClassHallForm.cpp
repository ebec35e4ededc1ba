// The lesson window: construction, wiring, roles and views,
// window buttons and layout, and the leave clean-up.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "AudioVideoFunction/ClassMediaServer.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/MemberDelegate.h"
#include "CustomControls/MemberListItemModel.h"
#include "CustomControls/NoFocusDelegate.h"
#include "CustomControls/Theme.h"
#include "Form/LessonEvents.h"
#include "Form/LessonServices.h"
#include "Form/PopupRegistry.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMetaObject>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {
// Passed as the largest width and height in setMaximumSize where no upper bound is wanted; it
// equals Qt's widget size maximum, so a compact window can still grow in height and a full one in
// both directions.
const int kMaxWidgetSize = 16777215;
} // namespace

// The classroom record is moved into m_classroom before the body runs, so every step below reads
// the window's own copy. The popup registry is a child of the window, but the destructor empties
// it itself before the children go.
ClassHallForm::ClassHallForm(ClientProtocol::ClassroomIdentify classroom, QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::ClassHallForm)
    , m_services(LessonServices::instance())
    , m_classroom(std::move(classroom))
    , m_popups(new PopupRegistry(this))
{
    m_popups->setObjectName(QStringLiteral("popupRegistry"));
    // 1. Members and the form.
    m_strLecturerId = m_classroom.TeacherId;
    // setupUi has to come first: every ui-> pointer used below is null until it has run.
    ui->setupUi(this);
    // Names and texts of other users are shown as they are, never as markup.
    ui->label_teacherName->setTextFormat(Qt::PlainText);
    ui->label_className->setTextFormat(Qt::PlainText);

    // 2.
    ui->pushButton_classid->installEventFilter(this);
    ui->label_quality->hide();
    ui->label_time->hide();
    ui->toolClassOver->hide();
    ui->toolButton_menu->hide();
    ui->checkBox_hideOrShow->hide();
    ui->toolButton_answerCard->hide();
    ui->widget_raiseHand->hide();

    // 3. The queue's rows are widgets; the member list sorts by member type.
    ui->listWidget_raiseHandList->setItemDelegate(new NoFocusDelegate(ui->listWidget_raiseHandList, true, false));
    // The member model and proxy exist from here on; buildMemberList also runs initMemberControl
    // after the view has its model.
    buildMemberList();

    // 4. The record was copied above; the class session keeps the user's
    // role in it for the lesson tools that ask (the notice editor).
    m_services->setOwnClassRole(static_cast<ClassRole>(m_classroom.power));
    // 5.
    initChat();
    // 6.
    slot_changeThemeColor(currentThemeColor());
    // 7.
    wire();
    // 8.
    initScreenshot();

    // 9.
    ui->pushButton_close->setFocusPolicy(Qt::NoFocus);
    ui->pushButton_max->setFocusPolicy(Qt::NoFocus);
    ui->pushButton_min->setFocusPolicy(Qt::NoFocus);
    ui->checkBox_Sticky->setFocusPolicy(Qt::NoFocus);
    ui->textEdit_information->setFocus();
    ui->textEdit_information->installEventFilter(this);
    ui->label_12->hide();
    ui->label_7->hide();
    ui->checkBox_Sign->hide();
    ui->line_2->hide();
    ui->toolButton_setting->hide();
    ui->label_ClassNum->hide();
    ui->widget_student->installEventFilter(this);

    // 10. Created, not started.
    m_flowerTimer = new QTimer(this);
    m_flowerTimer->setObjectName(QStringLiteral("flowerTimer"));
    m_flowerTimer->setInterval(m_services->flowerIntervalMs());
    // The flower and microphone-queue timers take their intervals from the services once, here; a
    // later change there does not reach these two timers.
    connect(m_flowerTimer, &QTimer::timeout, this, &ClassHallForm::slot_cansendflower);
    m_micQueueTimer = new QTimer(this);
    m_micQueueTimer->setObjectName(QStringLiteral("micQueueTimer"));
    m_micQueueTimer->setInterval(m_services->micListPollMs());
    connect(m_micQueueTimer, &QTimer::timeout, this, &ClassHallForm::slot_updateWheatList);

    // 11. 12.
    initVolumePopups();
    // The volume popups exist before resizeEvent can place them, and initClassInfo runs before
    // loadEntryView picks the first view from the record.
    initClassInfo();
    // 13.
    loadEntryView();
    // 14.
    m_nRetryCount = 0;
}

// Teardown order matters: the lesson is ended or handed to the session first, then publishing and
// playback stop, the media role goes, the chat room is left, popups are deleted, and the class
// connection is closed last.
ClassHallForm::~ClassHallForm()
{
    // 1.
    close();
    // 2. A lesson this window's lecturer started (or found running) ends
    // with the window; one that never ran, or was ended, is left alone.
    // Its end is kept by the session, which outlives the window: written
    // when the account link is back, if it is down now. Whatever the window
    // shows, a start or end of its own whose outcome it has not heard (on
    // its way, timed out, or waiting for the class status) is the session's
    // to settle: the lesson ends at the server unless the server answered
    // that end as done.
    const bool running = m_lessonState == LessonState::Starting || m_lessonState == LessonState::Running;
    // A nonzero settle call, or any start or end request still counted as unsettled, makes the
    // lesson's outcome unknown to the window even when its state says otherwise.
    const bool unsettled = m_settleCall != 0 || m_requests->unsettled(UserSelf::StartCall) > 0
        || m_requests->unsettled(UserSelf::EndCall) > 0;
    // Only the lecturer's own account ends the lesson. m_closingLesson is set before the call, so
    // it is already true while that handler runs.
    if (running && !m_bLessonOver && ownIsLecturerId()) {
        m_closingLesson = true;
        on_toolClassOver_clicked();
    } else if (unsettled && ownIsLecturerId()) {
        // Here the window cannot wait for the answer, so the session gets the class ID and the
        // user's ID and decides the lesson's end after the window is gone.
        m_services->settleLessonAtClose(m_classroom.ClassID, m_services->ownId());
    }
    // 3. 4.
    if (m_bOnMicPublishing) {
        m_services->stopPublish(0);
        m_bOnMicPublishing = false;
    }
    if (m_nOnMicUserId != 0) {
        // The on-mic user's numeric ID is passed as a decimal string; zero means nobody is on the
        // mic, so there is no stream to stop.
        m_services->stopLessonStream(std::to_string(m_nOnMicUserId));
        m_nOnMicUserId = 0;
    }
    // 5. 6.
    stopTeacherMedia();
    if (ClassMediaServer *role = m_services->currentMediaRole())
        role->DeleteMediaServer();
    // The enter request is repeated with 0 for the user's leaving.
    m_services->requestEnterLessonV2(m_classroom, 0);
    // 7. The room is left whether its entry came through or is still on its
    // way (else the entry would put the user in a room no window shows);
    // only a removal has left it already.
    if (m_bInChatRoom)
        m_services->sendChatRoomMembEnterMsg(m_classroom.ChatRoomId, 0, m_services->ownIdText().toStdString(),
                                             m_services->ownNickname().toStdString());
    // Either the user is in the room, or an entry may still be on its way; only a removal
    // (m_bRemoved with no room) skips the exit.
    if (m_bInChatRoom || !m_bRemoved)
        m_services->exitChatRoom(m_classroom.ChatRoomId);
    m_bInChatRoom = false;
    // 8. The window's popups, then those its features registered.
    const QList<QPointer<QWidget>> own{m_videoForm, m_findMember, m_faceForm, m_noticeForm,
                                       QPointer<QWidget>(m_tipWidget.data()), m_personnelOperatForm};
    // The guarded pointers read as null for popups that are already gone, and delete of a null
    // pointer does nothing, so each popup is deleted at most once.
    for (const QPointer<QWidget> &popup : own)
        delete popup.data();
    // Popups the window's features handed to registerPopup go after the window's own ones.
    m_popups->deleteAll();
    // 9.
    if (ClassMediaServer *role = m_services->currentMediaRole())
        role->DeleteMediaServer();
    m_services->closeClassConnect();
}

// Other parts of the lesson hand their popups here, so the destructor can delete them with the
// window.
void ClassHallForm::registerPopup(QWidget *popup)
{
    m_popups->add(popup);
}

void ClassHallForm::buildMemberList()
{
    m_memberModel = new MemberListItemModel(this);
    m_memberModel->setObjectName(QStringLiteral("memberModel"));
    // The window's eventFilter also receives the model's events, not only those of widgets.
    m_memberModel->installEventFilter(this);
    ui->listView_member->setItemDelegate(new MemberDelegate(ui->listView_member));
    // Sorted by member type, greatest first.
    m_memberProxy = new MemberSortProxy(this);
    m_memberProxy->setObjectName(QStringLiteral("memberProxy"));
    m_memberProxy->setSourceModel(m_memberModel);
    // The view shows the proxy, not the model. Rows taken from the view's indexes are proxy rows
    // and must be mapped to the source before they are used on m_memberModel.
    ui->listView_member->setModel(m_memberProxy);
    initMemberControl();
}

void ClassHallForm::wire()
{
    connect(ui->pushButton_screenshots, &QPushButton::clicked, this, &ClassHallForm::slot_cut);
    ui->pushButton_notice->setToolTip(QStringLiteral("公告"));
    connect(ui->pushButton_notice, &QPushButton::clicked, this, &ClassHallForm::slot_noticeShow);
    connect(ui->pushButton_min, &QPushButton::clicked, this, &QWidget::showMinimized);
    // The outer bar and the input box's own bar mirror each other: moving the outer bar scrolls
    // the box, and the box's range and value are copied back. QScrollBar emits valueChanged only
    // on a real change, so the copies settle instead of bouncing.
    connect(ui->verticalScrollBar, &QScrollBar::valueChanged, this, &ClassHallForm::slot_setVerValue);
    QScrollBar *inputBar = ui->textEdit_information->verticalScrollBar();
    connect(inputBar, &QScrollBar::valueChanged, this, &ClassHallForm::slot_setValue);
    connect(inputBar, &QScrollBar::rangeChanged, this, &ClassHallForm::slot_setRange);
    connect(ui->lineEdit_search, &QLineEdit::textChanged, this, &ClassHallForm::slot_textChanged);
    connect(ui->listWidget_raiseHandList, &QListWidget::pressed, this, &ClassHallForm::slot_MicListDo);
    connect(ui->listView_member, &QListView::pressed, this, &ClassHallForm::slot_memberListDo);
    connect(ui->pushButton_forbidden, &QPushButton::clicked, this, &ClassHallForm::slot_SendTempMute);

    // What the links did not carry is known from here on.
    m_requests = new LessonRequests([this] { return m_services->lessonRequestTimeoutMs(); }, this);
    m_requests->setObjectName(QStringLiteral("lessonRequests"));

    // Other threads' signals arrive through the events object, on this thread.
    m_events = new LessonEvents(m_services, this);
    // These connections are made before loadEntryView and before any chat room callback can be
    // delivered to the window.
    LessonEvents *e = m_events;
    // One answer of a start or end reaches the window twice: first as the
    // class's report (Signal_inStreamMedia, signal_reportClassOver), then as
    // the request's answer (signal_lessonRequestAnswered); the window's
    // handlers come to the same whichever runs first.
    connect(e, &LessonEvents::Signal_inStreamMedia, this, &ClassHallForm::slot_inStreamMedia);
    connect(e, &LessonEvents::signal_sendFuctionStatus, this, &ClassHallForm::slot_sendFuctionStatus);
    connect(e, &LessonEvents::signal_reportClassOver, this, &ClassHallForm::slot_reportClassOver);
    connect(e, &LessonEvents::signal_closeClassHall, this, &ClassHallForm::on_pushButton_close_clicked);
    connect(e, &LessonEvents::signal_ChatRoomMicListCallBack, this, &ClassHallForm::slot_ChatRoomMicListFromSevCallBack);
    connect(e, &LessonEvents::signal_sendCurrentOnWheatFromSer, this, &ClassHallForm::slot_CurrentOnWheatPlay);
    connect(e, &LessonEvents::signal_RecivceRoomAllMebTempMuteCallBack, this, &ClassHallForm::slot_SendAllMebTempMute);
    connect(e, &LessonEvents::signal_RecivceRoomFlowerCallBack, this, &ClassHallForm::slot_SendFlower);
    connect(e, &LessonEvents::signal_RecivceRoomTextCallBack, this, &ClassHallForm::slot_ReceiveMsgCallBackTextCallBack);
    connect(e, &LessonEvents::signal_RecivceRoomImageCallBack, this,
            &ClassHallForm::slot_ReceiveMsgCallBackImageCallBack);
    connect(e, &LessonEvents::signal_RecivceRoomStartLessonCallBack, this, &ClassHallForm::slot_StartLessonCallBack);
    connect(e, &LessonEvents::signal_RecivceRoomOverLessonCallBack, this, &ClassHallForm::slot_OverLessonCallBack);
    connect(e, &LessonEvents::signal_ChatRoomMembersCallBack, this, &ClassHallForm::slot_GetChatRoomMemberCallBack);
    connect(e, &LessonEvents::signal_ChatRoomFunctionCallBack, this, &ClassHallForm::slot_ChatRoomFunctionCallBack);
    connect(e, &LessonEvents::signal_ChatRoomNotifyCallBack, this, &ClassHallForm::slot_ChatRoomNotifyCallBack);
    connect(e, &LessonEvents::signal_ChatRoomInfoCallBack, this, &ClassHallForm::slot_ChatRoomInfoCallBack);
    connect(e, &LessonEvents::signal_ChatRoomExitCallBack, this, &ClassHallForm::slot_ChatRoomExitCallBack);
    connect(e, &LessonEvents::signal_MsgTooMuchCallBack, this, &ClassHallForm::slot_MsgTooMuchCallBack);
    connect(e, &LessonEvents::signal_ChatRoomHistoryCallBack, this, &ClassHallForm::slot_ChatRoomHistoryCallBack);
    connect(e, &LessonEvents::signal_ChatRoomHistoryEndCallBack, this,
            &ClassHallForm::slot_ChatRoomHistoryEndCallBack);
    connect(e, &LessonEvents::signal_ChatRoomMembEnterCallBack, this, &ClassHallForm::slot_ChatRoomMembEnterCallBack);
    connect(e, &LessonEvents::signal_GetChatRoomUserNameCardCallBack, this,
            &ClassHallForm::slot_GetChatRoomUserCardCallBack);
    connect(e, &LessonEvents::signal_GetChatRoomTeacherUserNameCardCallBack, this,
            &ClassHallForm::slot_GetChatRoomTeachaerUserCardCallBack);
    connect(e, &LessonEvents::signal_ChatRoomMicListCallBackRoom, this, &ClassHallForm::slot_ChatRoomMicListCallBack);
    connect(e, &LessonEvents::signal_ChatRoomHandsMicStatusCallBack, this,
            &ClassHallForm::slot_ChatRoomHandsStatusCallBack);
    connect(e, &LessonEvents::signal_ChatRoomHandsMicSuccStatusCallBack, this,
            &ClassHallForm::slot_ChatRoomHandsMicSuccStatusCallBack);
    connect(e, &LessonEvents::signal_ChatRoomMicStatusCallBack, this, &ClassHallForm::slot_ChatRoomMicStatusCallBack);
    connect(e, &LessonEvents::signal_StudentSendStreamUrl, this, &ClassHallForm::slot_StudentSendStreamUrl);
    connect(e, &LessonEvents::signal_TeacherSendStreamUrl, this, &ClassHallForm::slot_TeacherSendStreamUrl);
    connect(e, &LessonEvents::signal_ZegoStartPublishStatus, this, &ClassHallForm::slot_ZegoStartPublishStatus);
    connect(e, &LessonEvents::signal_ZegoStopPublishStatus, this, &ClassHallForm::slot_ZegoStopPublishStatus);
    connect(e, &LessonEvents::signal_ZegoLoginChannelStatus, this, &ClassHallForm::slot_ZegoLoginChannelStatus);
    connect(e, &LessonEvents::signal_ChatRoomErrorCode, this, &ClassHallForm::slot_ChatRoomErrorCode);
    connect(e, &LessonEvents::signal_lessonRequestNotSent, this, &ClassHallForm::slot_lessonRequestNotSent);
    connect(e, &LessonEvents::signal_lessonRequestAnswered, this, &ClassHallForm::slot_lessonRequestAnswered);
    connect(e, &LessonEvents::signal_lessonRequestLost, this, &ClassHallForm::slot_lessonRequestLost);
    connect(e, &LessonEvents::signal_onWheatState, this, &ClassHallForm::slot_onWheatState);
    // One handler for the class status: what it settles comes first.
    connect(e, &LessonEvents::Signal_classStatusChange, this, &ClassHallForm::slot_classStatusChange);
    // When the account link comes back, the window is told through the events object as well.
    connect(e, &LessonEvents::signal_linkBack, this, &ClassHallForm::slot_accountLinkBack);
}

// ---------------------------------------------------------------------------
// Roles and views

bool ClassHallForm::ownIsLecturerId() const
{
    // An empty own ID never counts, so an empty lecturer ID in the record cannot match a user
    // whose ID is not known yet.
    const QString own = m_services->ownIdText();
    return !own.isEmpty() && own == m_strLecturerId;
}

// The role test reduces to "power is neither 0 nor 2". For example, power 1 or 3 with a matching
// ID gives true, while power 0 or 2 gives false even for the lecturer's own account.
bool ClassHallForm::isLecturer() const
{
    const int role = m_classroom.power;
    return ownIsLecturerId() && (role == 1 || (role != 0 && role != 2));
}

void ClassHallForm::studentInstanceUI()
{
    qDebug().noquote() << QStringLiteral("ClassHallForm::studentInstanceUI 加载学生界面");
    ui->pushButton_forbidden->hide();
    ui->widget_teacher->hide();
    ui->checkBox_MicStatus->hide();
    ui->widget_setting->hide();
    ui->label_ClassNum->hide();
    ui->stackedWidget_student->show();
    ui->widget_student->show();
    ui->toolButton_HandStatus->show();
    ui->listWidget_raiseHandList->show();
    // After the student widgets are shown, the record's function switches are applied through the
    // same slot that live switch changes use.
    slot_sendFuctionStatus(m_classroom.functionSwitch);
}

void ClassHallForm::teacherIntanceUI()
{
    qDebug().noquote() << QStringLiteral("ClassHallForm::teacherIntanceUI 加载老师界面");
    ui->stackedWidget_student->hide();
    ui->toolButton_HandStatus->hide();
    ui->checkBox_hideOrShow->hide();
    ui->toolButton_DOC->hide();
    ui->label_ClassNum->hide();
    ui->listWidget_raiseHandList->hide();
    ui->pushButton_forbidden->show();
    ui->widget_teacher->show();
    ui->checkBox_MicStatus->show();
    // Desktop sharing starts disabled in the teacher view; nothing in this file enables it again.
    ui->toolButton_ShareDesk->setEnabled(false);
}

// Views are picked with isLecturer(), so the account has to match the lecturer ID as well; any
// other role gets the student side. startMedia is false when the caller starts the media itself,
// as classingStatus does.
void ClassHallForm::loadRunningView(bool startMedia)
{
    if (isLecturer()) {
        ui->widget_raiseHand->show();
        ui->toolButton_camera->setEnabled(true);
        ui->pushButton_flower->setEnabled(false);
        teacherIntanceUI();
        return;
    }
    // The student side: another teacher, an assistant, a student.
    if (startMedia)
        startStudentMedia();
    const ClientProtocol::FunctionSwitch &sw = m_classroom.functionSwitch;
    // The video page is shown when the camera or screen share switch is 1; otherwise the waiting
    // page (index 2) with its hint is shown.
    if (sw.camera == 1 || sw.screenShare == 1) {
        ui->stackedWidget_student->setCurrentIndex(0);
    } else {
        ui->label_hint->setText(QStringLiteral("老师正在准备资料，请同学们耐心等待！"));
        ui->stackedWidget_student->setCurrentIndex(2);
    }
    studentInstanceUI();
    // This must come after studentInstanceUI, which hides the mute button for everyone on the
    // student side; role 2 gets it back.
    if (m_classroom.power == 2)
        ui->pushButton_forbidden->show();
}

// Unlike the running view, this looks only at power == 1, without the account check. For example,
// role 3 with a matching ID gets the teacher view while running but the student view when stopped.
void ClassHallForm::loadStoppedView()
{
    if (m_classroom.power == 1) {
        teacherIntanceUI();
        ui->toolButton_camera->setEnabled(false);
        return;
    }
    // Students, assistants and any role the window does not know.
    studentInstanceUI();
    ui->stackedWidget_student->setCurrentIndex(1);
}

// An empty stream URL gives a tip and no media server; true means only that the student media
// server was requested.
bool ClassHallForm::startStudentMedia()
{
    if (m_classroom.flowUrl.isEmpty()) {
        showTip(QStringLiteral("播放出错!"));
        return false;
    }
    m_services->initMediaServer(USERS_STUDENT);
    return true;
}

// Only ClassStatus 1 counts as running; any other value, including unknown ones, opens the
// not-started view. The lecturer's card is asked for only when the record names a lecturer.
void ClassHallForm::loadEntryView()
{
    m_strLecturerId = m_classroom.TeacherId;
    if (m_classroom.ClassStatus == 1) {
        m_lessonState = LessonState::Running;
        ui->pushButton_flower->setEnabled(true);
        loadRunningView(true);
        if (!m_strLecturerId.isEmpty())
            m_services->getChatRoomTeacherUserCard(m_strLecturerId.toStdString());
    } else {
        m_lessonState = LessonState::NotStarted;
        ui->label_teacherName->setText(QStringLiteral("暂未上课"));
        ui->label_icon->hide();
        ui->pushButton_flower->setEnabled(false);
        loadStoppedView();
    }
}

// The lecturer ID is stored before loadRunningView because isLecturer reads it. The running view
// is loaded without media, and the right media role is started below.
void ClassHallForm::classingStatus(bool running, const QString &headUrl, const QString &teacherName,
                                   const QString &lecturerId)
{
    ui->widget_student->setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_strTeacherName = teacherName;
    m_strLecturerId = lecturerId;
    if (running) {
        loadRunningView(false);
        qDebug().noquote() << QStringLiteral(" %1 正在上课，加载上课界面").arg(teacherName);
        ui->label_teacherName->setText(teacherName);
        ui->label_icon->show();
        // Keyed by the lecturer's account: names are neither unique nor safe file names.
        ui->label_icon->setHeadImage(headUrl, lecturerId);
        // The lecturer's own account starts the teacher media role and hooks its screen-share
        // signals; everyone else plays the stream as a student and may send flowers.
        if (ownIsLecturerId()) {
            m_services->initMediaServer(USERS_TEACHER);
            connectTeacherRole(m_services->currentMediaRole());
        } else {
            ui->pushButton_flower->setEnabled(true);
            // With no stream URL the method stops after the tip, leaving the flower button enabled
            // and no student media server.
            if (m_classroom.flowUrl.isEmpty()) {
                qWarning().noquote() << QStringLiteral(" 推流地址为空 ：%1").arg(m_classroom.flowUrl);
                showTip(QStringLiteral("播放出错!"));
                return;
            }
            m_services->initMediaServer(USERS_STUDENT);
            ui->pushButton_flower->setEnabled(true);
        }
        return;
    }
    ui->widget_raiseHand->hide();
    loadStoppedView();
    qDebug().noquote() << QStringLiteral("ClassHallForm::classingStatus %1 已下课，加载下课界面").arg(teacherName);
    ui->label_teacherName->setText(QStringLiteral("暂未上课"));
    ui->label_icon->hide();
    ui->pushButton_flower->setEnabled(false);
    // If no media role exists, sharing is not stopped and nothing is deleted, but the stopped view
    // is still loaded.
    ClassMediaServer *role = m_services->currentMediaRole();
    if (role)
        role->ScreenShareStop();
    qDebug().noquote() << QStringLiteral("ClassHallForm::classingStatus 学生或助教及其他未授课老师关闭屏幕分享");
    ui->stackedWidget_student->setCurrentIndex(1);
    if (role)
        role->DeleteMediaServer();
}

void ClassHallForm::connectTeacherRole(ClassMediaServer *role)
{
    // The teacher's role declares these; the base role does not.
    if (!role)
        return;
    // The string connect is made only after the meta-object confirms the signal, so a base role
    // without it gets no connection at all. UniqueConnection stops repeated calls from stacking
    // duplicates.
    const QMetaObject *meta = role->metaObject();
    if (meta->indexOfSignal("signal_shareScreenEnd()") >= 0)
        connect(role, SIGNAL(signal_shareScreenEnd()), this, SLOT(slot_shareScreenEnd()), Qt::UniqueConnection);
    if (meta->indexOfSignal("signal_shareScreenCancal(bool)") >= 0)
        connect(role, SIGNAL(signal_shareScreenCancal(bool)), this, SLOT(slot_resizeClassHall(bool)),
                Qt::UniqueConnection);
}

// ---------------------------------------------------------------------------
// Room and sender checks

bool ClassHallForm::isOwnRoom(int64_t roomId) const
{
    // A zero room ID is never accepted, even when the record's own room ID is also zero.
    return roomId != 0 && roomId == m_classroom.ChatRoomId;
}

bool ClassHallForm::isLessonController(const std::string &account) const
{
    // An empty sender is turned away before the comparison, so an empty TeacherId cannot accept
    // it.
    if (account.empty())
        return false;
    const QString id = QString::fromStdString(account);
    // The lecturer named in the record and the room admins are the only senders whose control
    // messages are accepted.
    return id == m_classroom.TeacherId || m_roomAdmins.contains(id);
}

bool ClassHallForm::acceptRoomEvent(const char *kind, int64_t roomId) const
{
    if (isOwnRoom(roomId))
        return true;
    qWarning().noquote() << QStringLiteral("ClassHallForm 忽略其他聊天室的消息 %1 room=%2")
                                .arg(QString::fromLatin1(kind))
                                .arg(roomId);
    return false;
}

// The room is checked first, then the sender. The logged sender is cut to 64 characters, so a very
// long name cannot bloat the log.
bool ClassHallForm::acceptControl(const char *kind, int64_t roomId, const std::string &sender) const
{
    if (!acceptRoomEvent(kind, roomId))
        return false;
    if (isLessonController(sender))
        return true;
    qWarning().noquote() << QStringLiteral("ClassHallForm 忽略非授课者的课堂控制消息 %1 sender=%2")
                                .arg(QString::fromLatin1(kind))
                                .arg(QString::fromStdString(sender).left(64));
    return false;
}

// A member message is accepted only if the user it names sent it; an empty sender never matches.
bool ClassHallForm::acceptOwnAnnouncement(const char *kind, int64_t roomId, const std::string &userId,
                                          const std::string &sender) const
{
    if (!acceptRoomEvent(kind, roomId))
        return false;
    if (!sender.empty() && sender == userId)
        return true;
    qWarning().noquote() << QStringLiteral("ClassHallForm 忽略替他人发出的成员消息 %1 sender=%2 user=%3")
                                .arg(QString::fromLatin1(kind), QString::fromStdString(sender).left(64),
                                     QString::fromStdString(userId).left(64));
    return false;
}

// ---------------------------------------------------------------------------
// Message box, close

BaseTipWidget *ClassHallForm::showTip(const QString &text)
{
    // One box at a time; never run modally here, since blocking deliveries
    // may be waiting on this thread.
    if (m_tipWidget)
        m_tipWidget->deleteLater();
    // The box has no parent, so it is a top-level window. The guarded pointer drops to null once
    // the old box is deleted. show() returns at once; the modality only blocks input to other
    // windows.
    auto *box = new BaseTipWidget(nullptr);
    box->resize(391, 210);
    box->setMessage(text);
    box->setWindowModality(Qt::ApplicationModal);
    m_tipWidget = box;
    box->show();
    return box;
}

void ClassHallForm::slot_ChatRoomErrorCode(int code, std::string &text)
{
    qWarning().noquote() << QStringLiteral("ClassHallForm 进入聊天室失败 code=%1").arg(code);
    // The server's text is shown as it came, in the shared tip box.
    showTip(QString::fromStdString(text));
}

// The class-hall close signal from the events object comes here too, so a server-side close and
// the button both end in signal_close.
void ClassHallForm::on_pushButton_close_clicked()
{
    slot_dailogClose();
}

void ClassHallForm::slot_dailogClose()
{
    emit signal_close();
}

void ClassHallForm::slot_requestClose()
{
    // The owner deletes the window on the first close; a second request
    // from another button must not ask again.
    if (m_closeRequested)
        return;
    m_closeRequested = true;
    // The invocation by name is queued, so signal_close goes out after the current handler
    // returns, not while it is still running on a window that may be deleted.
    QMetaObject::invokeMethod(this, "slot_dailogClose", Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Window buttons and layout

void ClassHallForm::on_pushButton_max_clicked()
{
    // The icon shows what the next click will do: the maximize picture after restoring, the
    // reduction picture after maximizing.
    if (isMaximized()) {
        showNormal();
        ui->pushButton_max->setIcon(QIcon(QStringLiteral(":/ClassHall/Resources/ClassHall/Maximize.png")));
    } else {
        ui->pushButton_max->setIcon(QIcon(QStringLiteral(":/ClassHall/Resources/ClassHall/Reduction.png")));
        showMaximized();
    }
    placeNotice();
    update();
}

void ClassHallForm::on_checkBox_Sticky_clicked(bool checked)
{
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    if (checked)
        flags |= Qt::WindowStaysOnTopHint;
    // setWindowFlags hides the window, so show() has to follow. The frameless, system-menu and
    // minimize hints are set again each time, since the call replaces all flags.
    setWindowFlags(flags);
    show();
}

void ClassHallForm::slot_changeThemeColor(QString color)
{
    ui->widget_head->setStyleSheet(
        QStringLiteral("QWidget#widget_head{background:%1;border-top-left-radius:2px;border-top-right-radius:2px;}")
            .arg(color));
}

void ClassHallForm::placeNotice()
{
    if (m_noticeForm)
        m_noticeForm->move(0, 0);
}

void ClassHallForm::resizeEvent(QResizeEvent *event)
{
    // Popups are placed before the base class handles the resize.
    placeVolumePopups();
    placeNotice();
    update();
    BaseDialog::resizeEvent(event);
}

void ClassHallForm::mouseMoveEvent(QMouseEvent *event)
{
    BaseDialog::mouseMoveEvent(event);
    placeNotice();
}

namespace {

// A rectangle moved, and where it is larger shrunk (never below minimum),
// into the area.
QRect insideArea(QRect r, const QRect &area, const QSize &minimum)
{
    r.setWidth(std::max(std::min(r.width(), area.width()), minimum.width()));
    r.setHeight(std::max(std::min(r.height(), area.height()), minimum.height()));
    r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() - r.width() + 1)));
    r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() - r.height() + 1)));
    return r;
}

} // namespace

void ClassHallForm::slot_resizeClassHall(bool compact)
{
    // The full geometry is saved only on the first switch to compact. A maximum width of 368 means
    // the window is already compact, so a second compact call does not overwrite the full size
    // with the compact one.
    if (compact && m_fullGeometry.isNull() && maximumWidth() != 368)
        m_fullGeometry = geometry();
    if (compact) {
        ui->stackedWidget_teacher->hide();
        ui->stackedWidget_student->hide();
        ui->widget_topShow->hide();
        setMinimumSize(368, 728);
        setBaseSize(368, 728);
        setMaximumSize(368, kMaxWidgetSize);
        m_bScreenSharing = true;
        ui->pushButton_max->hide();
    } else {
        ui->stackedWidget_teacher->show();
        ui->widget_topShow->show();
        // The student stack stays hidden in the full layout too; only the teacher stack and the
        // top bar come back.
        ui->stackedWidget_student->hide();
        setMinimumSize(1098, 728);
        setBaseSize(1098, 728);
        setMaximumSize(kMaxWidgetSize, kMaxWidgetSize);
        m_bScreenSharing = false;
        ui->pushButton_max->show();
        // The full window comes back where and as large as it was, not grown
        // from wherever the compact one was moved (off the screen's edge).
        if (!m_fullGeometry.isNull()) {
            // The screen under the saved centre is used, falling back to the window's current
            // screen. For example, a saved 1200x800 rectangle at (1800,100) on a 1920x1040 area
            // with minimum 1098x728 comes back at (720,100).
            QScreen *s = QGuiApplication::screenAt(m_fullGeometry.center());
            if (!s)
                s = screen();
            setGeometry(s ? insideArea(m_fullGeometry, s->availableGeometry(), minimumSize()) : m_fullGeometry);
            // The saved geometry is cleared, so the next compact switch saves a new one.
            m_fullGeometry = QRect();
        }
    }
    // The notice popup is discarded on every layout switch, since its place was set for the old
    // layout.
    if (m_noticeForm) {
        m_noticeForm->deleteLater();
        m_noticeForm = nullptr;
    }
}

// Moving the outer bar scrolls the input box to the same value.
void ClassHallForm::slot_setVerValue(int value)
{
    ui->textEdit_information->verticalScrollBar()->setValue(value);
}

void ClassHallForm::slot_setRange(int min, int max)
{
    // The outer bar takes the input box's range each time the box's content changes its scroll
    // range.
    ui->verticalScrollBar->setRange(min, max);
}

void ClassHallForm::slot_setValue(int value)
{
    // The outer bar follows the input box's own scrolling.
    ui->verticalScrollBar->setValue(value);
}

// Connected by name; their widgets stay hidden, so nothing reaches them.
void ClassHallForm::on_checkBox_hideOrShow_clicked(bool) {}
void ClassHallForm::on_toolButton_DOC_clicked() {}
void ClassHallForm::on_toolButton_Whiteboard_clicked() {}
void ClassHallForm::on_toolButton_selectFile_clicked() {}
void ClassHallForm::on_checkBox_Sign_clicked(bool) {}
