// The lesson window's teaching media: the lecturer's camera and screen or
// window share (one at a time), the announcements to the class, the switch
// reports to the account server, the live kit's login and publish results,
// and the student side following the teacher's switches.
//
// The lecturer's media always run on the teacher role; a student plays
// through the current role. The kit's results arrive on the GUI thread
// through LessonEvents while the kit thread waits, so no box here runs
// modally: each is shown application-modal and answers through signals.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "AudioVideoFunction/ClassMediaServer.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "Form/LessonServices.h"
#include "Form/VideoForm.h"

#include <QDebug>

#include <chrono>

namespace {
// Chat-room function codes.
const int kFunctionScreen = 1;
const int kFunctionCamera = 2;
const int kFunctionWhiteboard = 8;

const unsigned int kShareArea = 1;
const unsigned int kShareWindow = 3;

// Pages of stackedWidget_teacher and stackedWidget_student.
const int kTeacherShareChoice = 1;
const int kTeacherNoCamera = 2;
const int kTeacherCamera = 4;
const int kStudentPlaying = 0;
const int kStudentHint = 2;

// Consecutive kit failures retried before the user is told.
const int kMaxRetries = 3;

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const int kNetType = 1;

const char kLessonStreamPrefix[] = "release-";
const char kOnMicStreamPrefix[] = "release-onwheat-";
} // namespace

// ---------------------------------------------------------------------------
// Switch reports and boxes

void ClassHallForm::reportSwitches()
{
    noteRequest(UserSelf::SwitchesCall, [this](LessonRequests::Outcome o) { switchesEnded(o); });
    m_services->requestClassFunctionFlagV2(m_classroom.ClassID, m_classroom.functionSwitch, m_teacherStreamUrls);
}

void ClassHallForm::sendFunction(int function, bool on)
{
    const std::string id = m_services->sendFunctionFlag(m_classroom.ChatRoomId, function, on);
    const bool camera = function == kFunctionCamera;
    const auto restate = [this, function, camera] {
        // The medium as it runs now, once its stream has addresses.
        const bool running = camera ? m_bCameraOn && !m_bPublishPending
                                    : m_nShareMode == kShareWindow || (m_nShareMode != 0 && !m_bPublishPending);
        sendFunction(function, running);
    };
    m_requests->controlSent(id, restatedOnFailure(QStringLiteral("function:%1").arg(function),
                                                  camera ? QStringLiteral("摄像头通知") : QStringLiteral("屏幕共享通知"),
                                                  restate));
}

void ClassHallForm::showKitFailureBox(const QString &text, bool closesWindow)
{
    // Its own box, not the window's: it must survive a later tip.
    auto *box = new BaseTipWidget(nullptr);
    box->resize(391, 210);
    box->setMessage(text);
    box->setWindowModality(Qt::ApplicationModal);
    if (closesWindow)
        connect(box, &BaseTipWidget::signal_okClicked, this, &ClassHallForm::slot_requestClose);
    else
        connect(box, &BaseTipWidget::signal_okClicked, box, &QObject::deleteLater);
    registerPopup(box);
    box->show();
}

void ClassHallForm::reportOwnOnMicFailed()
{
    User self(m_services->ownId(), m_services->ownName(), m_services->ownIcon());
    self.setNickname(m_services->ownNickname());
    self.setIdText(m_services->ownIdText());
    slot_HandUpFailed(self);
    m_services->sendHandsMicSuccStatus(m_classroom.ChatRoomId, 0, m_services->ownIdText().toStdString());
}

void ClassHallForm::stopTeacherMedia()
{
    // The teacher role need not be the current one (a lecturer who came
    // into a running lesson), so the window's own media are ended on it.
    // No flag outlives the lesson: the next one starts with nothing on.
    ClassMediaServer *teacher = m_services->teacherMediaRole();
    const bool sharing = m_bScreenSharing || m_nShareMode != 0;
    if (teacher && m_bCameraOn)
        teacher->CameraStop();
    if (teacher && sharing)
        teacher->ScreenShareStop();
    m_bCameraOn = false;
    m_nShareMode = 0;
    m_bPublishPending = false;
    if (sharing)
        slot_resizeClassHall(false);
}

// ---------------------------------------------------------------------------
// The lecturer's buttons

void ClassHallForm::on_toolButton_camera_clicked(bool checked)
{
    qDebug().noquote() << QStringLiteral("ClassHallForm::on_toolButton_camera_clicked 723  老师按下摄像头按钮");
    if (m_bScreenSharing) {
        // The camera starts only from its own button once the share ended.
        ui->toolButton_camera->setChecked(m_bCameraOn);
        BaseTipWidget *box = showTip(QStringLiteral("正在进行屏幕共享，是否结束屏幕共享开启摄像头!"));
        box->setCancelText(QStringLiteral("取消"));
        connect(box, &BaseTipWidget::signal_okClicked, this, &ClassHallForm::slot_closeShareFuc);
        connect(box, &BaseTipWidget::signal_cancelClicked, this, &ClassHallForm::slot_cancleChangeFuc);
        return;
    }
    delete m_videoForm.data();
    ClassMediaServer *teacher = m_services->teacherMediaRole();
    ClientProtocol::FunctionSwitch &sw = m_classroom.functionSwitch;

    if (checked) {
        ui->checkBox_hideOrShow->hide();
        ui->toolButton_ShareDesk->setChecked(false);
        if (m_services->videoDeviceNames().isEmpty()) {
            ui->stackedWidget_teacher->setCurrentIndex(kTeacherNoCamera);
            ui->toolButton_camera->setChecked(false);
            return;
        }
        m_videoForm = new VideoForm(this); // never shown; its end stops the camera
        ui->stackedWidget_teacher->setCurrentIndex(kTeacherCamera);
        m_services->setChannel(m_classroom.ClassID);
        teacher->setId(m_classroom.ClassID);
        if (!teacher->CameraStart(ui->widget_ad)) {
            // Undoes the login the start made.
            teacher->CameraStop();
            delete m_videoForm.data();
            ui->stackedWidget_teacher->setCurrentIndex(kTeacherNoCamera);
            ui->toolButton_camera->setChecked(false);
            return;
        }
        m_bCameraOn = true;
        m_bPublishPending = true;
        sw.camera = 1;
        reportSwitches();
        // The class hears of the camera once its stream has addresses.
        qDebug().noquote() << QStringLiteral("ClassHallForm::on_toolButton_camera_clicked 723  发送老师开启摄像头的消息");
        return;
    }

    const bool wasOn = m_bCameraOn;
    m_bCameraOn = false;
    m_bPublishPending = false;
    ui->toolButton_ShareDesk->setChecked(true);
    ui->stackedWidget_teacher->setCurrentIndex(kTeacherShareChoice);
    ui->checkBox_hideOrShow->hide();
    sw.camera = 0;
    m_teacherStreamUrls = ClientProtocol::StreamUrls();
    // Whether it ran, not today's camera list: it may have been unplugged.
    if (!wasOn)
        return;
    teacher->setId(0);
    m_services->setChannel(0);
    teacher->CameraStop();
    sendFunction(kFunctionCamera, false);
    reportSwitches();
    qDebug().noquote() << QStringLiteral("ClassHallForm::on_toolButton_camera_clicked 723  发送老师关闭摄像头的消息");
}

void ClassHallForm::on_toolButton_ShareDesk_clicked()
{
    ui->stackedWidget_teacher->setCurrentIndex(kTeacherShareChoice);
    ui->toolButton_ShareDesk->setChecked(true);
    ui->toolButton_DOC->setChecked(false);
    ui->textEdit_information->setFocus();
}

void ClassHallForm::on_pushButton_areaShare_clicked()
{
    startShare(kShareArea);
}

void ClassHallForm::on_pushButton_windowShare_clicked()
{
    startShare(kShareWindow);
}

void ClassHallForm::startShare(unsigned int mode)
{
    if (m_bCameraOn) {
        BaseTipWidget *box = showTip(QStringLiteral("正在进行摄像头分享，是否结束摄像头分享开启屏幕分享!"));
        box->setCancelText(QStringLiteral("取消"));
        connect(box, &BaseTipWidget::signal_okClicked, this, &ClassHallForm::slot_closeShareFuc);
        connect(box, &BaseTipWidget::signal_cancelClicked, this, &ClassHallForm::slot_cancleChangeFuc);
        return;
    }
    qDebug().noquote() << QStringLiteral("ClassHallForm::on_pushButton_areaShare_clicked  老师按下区域分享");
    slot_resizeClassHall(true);
    ClassMediaServer *teacher = m_services->teacherMediaRole();
    teacher->setId(m_classroom.ClassID);
    m_services->setChannel(m_classroom.ClassID);
    teacher->ScreenShareStart(mode, nullptr);
    // Once per role object, however many shares are started.
    connectTeacherRole(teacher);
    if (teacher->metaObject()->indexOfSignal("signal_shareScreenCancal(bool)") >= 0)
        connect(teacher, SIGNAL(signal_shareScreenCancal(bool)), this, SLOT(slot_shareCancelled(bool)),
                Qt::UniqueConnection);
    if (mode == kShareWindow) {
        sendFunction(kFunctionScreen, true);
        qDebug().noquote() << QStringLiteral("ClassHallForm::on_pushButton_areaShare_clicked  发送老师关闭区域分享消息");
    } else {
        qDebug().noquote() << QStringLiteral("ClassHallForm::on_pushButton_areaShare_clicked  发送老师开启区域分享消息");
    }
    m_bScreenSharing = true;
    m_nShareMode = mode;
    m_classroom.functionSwitch.screenShare = 1;
    m_bPublishPending = true;
}

void ClassHallForm::slot_shareCancelled(bool compact)
{
    if (compact || m_nShareMode == 0)
        return;
    const bool announced = m_nShareMode == kShareWindow;
    m_nShareMode = 0;
    slot_resizeClassHall(false);
    m_bPublishPending = false;
    m_classroom.functionSwitch.screenShare = 0;
    if (announced)
        sendFunction(kFunctionScreen, false);
    ui->stackedWidget_teacher->setCurrentIndex(kTeacherShareChoice);
    ui->toolButton_ShareDesk->setChecked(true);
    reportSwitches();
}

// ---------------------------------------------------------------------------
// Ending a medium

void ClassHallForm::slot_closeShareFuc()
{
    m_teacherStreamUrls = ClientProtocol::StreamUrls();
    const bool sharing = m_bScreenSharing || m_nShareMode != 0;
    if (sharing) {
        ui->stackedWidget_student->setCurrentIndex(0);
        ui->stackedWidget_showFile->setCurrentIndex(1);
        ui->stackedWidget_teacher->setCurrentIndex(kTeacherShareChoice);
        m_bScreenSharing = false;
        m_nShareMode = 0;
        m_bPublishPending = false;
        sendFunction(kFunctionScreen, false);
        ui->toolButton_DOC->hide();
        ui->toolButton_ShareDesk->setChecked(false);
        slot_resizeClassHall(false);
        m_classroom.functionSwitch.screenShare = 0;
        reportSwitches();
    }
    if (m_bCameraOn) {
        slot_videoClose();
        ui->stackedWidget_student->setCurrentIndex(0);
        ui->stackedWidget_showFile->setCurrentIndex(1);
        ui->stackedWidget_teacher->setCurrentIndex(kTeacherShareChoice);
        m_bCameraOn = false;
    }
    if (ClassMediaServer *role = m_services->currentMediaRole())
        role->ScreenShareStop();
    ClassMediaServer *teacher = m_services->teacherMediaRole();
    if (sharing && teacher && teacher != m_services->currentMediaRole())
        teacher->ScreenShareStop();
}

void ClassHallForm::slot_cancleChangeFuc()
{
    if (m_bScreenSharing) {
        ui->toolButton_DOC->setChecked(false);
        ui->toolButton_ShareDesk->setChecked(true);
    }
}

void ClassHallForm::slot_videoClose()
{
    qDebug().noquote() << QStringLiteral("ClassHallForm::slot_videoClose 2313 摄像头画面关闭");
    delete m_videoForm.data();
    // The floating window stops the current role's camera; the camera runs
    // on the teacher role, which is not current for a lecturer who came
    // into a running lesson.
    if (ClassMediaServer *teacher = m_services->teacherMediaRole())
        teacher->CameraStop();
    ui->toolButton_camera->setText(QStringLiteral("开启摄像头"));
    ui->toolButton_camera->setChecked(false);
    ui->checkBox_hideOrShow->setEnabled(false);
    ui->checkBox_hideOrShow->setChecked(false);
    m_bCameraOn = false;
    m_bPublishPending = false;
    sendFunction(kFunctionCamera, false);
    m_classroom.functionSwitch.camera = 0;
    m_teacherStreamUrls = ClientProtocol::StreamUrls();
    reportSwitches();
    qDebug().noquote() << QStringLiteral("ClassHallForm::slot_videoClose 2324 发送关闭摄像头消息");
}

void ClassHallForm::slot_shareScreenEnd()
{
    // Only a share this window runs; the frame may report after the share
    // was ended here.
    if (!m_bScreenSharing && m_nShareMode == 0)
        return;
    ClassMediaServer *current = m_services->currentMediaRole();
    if (current)
        current->ScreenShareStop();
    ClassMediaServer *teacher = m_services->teacherMediaRole();
    if (teacher && teacher != current)
        teacher->ScreenShareStop();
    m_bScreenSharing = false;
    m_nShareMode = 0;
    m_bPublishPending = false;
    sendFunction(kFunctionScreen, false);
    m_classroom.functionSwitch.screenShare = 0;
    m_teacherStreamUrls = ClientProtocol::StreamUrls();
    reportSwitches();
    slot_resizeClassHall(false);
}

// ---------------------------------------------------------------------------
// The live kit's results

void ClassHallForm::slot_TeacherSendStreamUrl(std::string rtmp, std::string flv, std::string hls)
{
    if (!m_bPublishPending)
        return;
    if (m_bCameraOn)
        sendFunction(kFunctionCamera, true);
    else if (m_bScreenSharing)
        sendFunction(kFunctionScreen, true);
    m_bPublishPending = false;
    m_teacherStreamUrls.rtmpUrl = std::move(rtmp);
    m_teacherStreamUrls.flvUrl = std::move(flv);
    m_teacherStreamUrls.hlsUrl = std::move(hls);
    reportSwitches();
}

void ClassHallForm::slot_ZegoLoginChannelStatus(std::string channel, bool succeeded)
{
    if (succeeded) {
        m_nRetryCount = 0;
        return;
    }
    forgetRetriesOfHeldPublish();
    if (m_nRetryCount + 1 > kMaxRetries) {
        m_nRetryCount = 0;
        showKitFailureBox(ownIsLecturerId() ? QStringLiteral("推流失败！") : QStringLiteral("播放失败！"), true);
        return;
    }
    if (channel == std::to_string(m_classroom.ClassID)) {
        m_services->loginChannel(channel, kNetType);
        ++m_nRetryCount;
    } else {
        m_nRetryCount = 0;
    }
}

void ClassHallForm::slot_ZegoStartPublishStatus(std::string channel, std::string streamId, bool succeeded)
{
    if (succeeded) {
        m_publishBegunAtMs = steadyMs();
        return;
    }
    forgetRetriesOfHeldPublish();
    if (m_nRetryCount + 1 > kMaxRetries) {
        m_nRetryCount = 0;
        reportOwnOnMicFailed();
        const bool lecturer = ownIsLecturerId();
        showKitFailureBox(lecturer ? QStringLiteral("推流失败！") : QStringLiteral("上麦失败！"), lecturer);
        return;
    }
    const std::string classText = std::to_string(m_classroom.ClassID);
    if (channel != classText) {
        m_nRetryCount = 0;
        reportOwnOnMicFailed();
        return;
    }
    // The wrapper's exact stream names: another class's id may hold this one's.
    const std::string ownText = m_services->ownIdText().toStdString();
    if (streamId == kLessonStreamPrefix + classText && ownIsLecturerId()) {
        m_services->enableCamera(false);
        m_services->setVideoSending(true);
        m_services->enableOSAux(true);
        m_services->enableMic(true);
        m_services->setRole(1);
        m_services->startPublish("test", streamId);
        ++m_nRetryCount;
    } else if (!ownText.empty() && streamId == kOnMicStreamPrefix + ownText) {
        m_services->enableCamera(false);
        m_services->setVideoSending(false);
        m_services->enableOSAux(false);
        m_services->enableMic(true);
        m_services->setVideoEncodeResolution(640, 480);
        m_services->setRole(0);
        m_services->startPublish("test", streamId);
        ++m_nRetryCount;
    } else {
        m_nRetryCount = 0;
        reportOwnOnMicFailed();
    }
}

// A begun publish counts as good once it has gone the services' held time
// without a failure: a server that refuses the stream reports each publish
// begun and failed a moment later, and a count restarted by every beginning
// would retry for ever without a word to the user.
void ClassHallForm::forgetRetriesOfHeldPublish()
{
    if (m_publishBegunAtMs != 0 && steadyMs() - m_publishBegunAtMs >= m_services->publishHeldMs())
        m_nRetryCount = 0;
    m_publishBegunAtMs = 0;
}

void ClassHallForm::slot_ZegoStopPublishStatus(std::string, std::string) {}

// ---------------------------------------------------------------------------
// The student side

void ClassHallForm::slot_ChatRoomFunctionCallBack(int64_t roomId, int function, bool on, const std::string &sender)
{
    if (!acceptControl("function", roomId, sender))
        return;
    slot_openFunction(function, on);
}

void ClassHallForm::slot_openFunction(int function, bool on)
{
    // The lecturer's own window, entered as whatever role, follows nobody.
    const QString own = m_services->ownIdText();
    if (!own.isEmpty() && own == m_classroom.TeacherId)
        return;
    if (function != kFunctionScreen && function != kFunctionCamera && function != kFunctionWhiteboard) {
        qWarning().noquote() << QStringLiteral("ClassHallForm::slot_openFunction 未知模块 %1").arg(function);
        return;
    }
    qDebug().noquote() << QStringLiteral("开启模块界面 %1  %2").arg(function).arg(on ? "true" : "false");
    ClassMediaServer *role = m_services->currentMediaRole();
    if (on) {
        if (function != kFunctionWhiteboard)
            qDebug().noquote() << QStringLiteral("ClassHallForm::slot_openFunction 学生端开启屏幕分享画面");
        ui->stackedWidget_student->show();
        ui->widget_teacher->hide();
        ui->stackedWidget_student->setCurrentIndex(kStudentPlaying);
        ui->widget_student->setAttribute(Qt::WA_OpaquePaintEvent, true);
        if (role) {
            role->setId(m_classroom.ClassID);
            role->ScreenShareStart(0, ui->widget_student);
        }
        return;
    }
    ui->widget_student->setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (function != kFunctionWhiteboard) {
        ui->label_hint->setText(QStringLiteral("老师分享屏幕结束！！！"));
        ui->stackedWidget_student->setCurrentIndex(kStudentHint);
    }
    if (role)
        role->ScreenShareStop();
}

void ClassHallForm::slot_sendFuctionStatus(ClientProtocol::FunctionSwitch switches)
{
    slot_networkLinkSuccess(switches);
    m_classroom.functionSwitch = switches;
}

void ClassHallForm::slot_networkLinkSuccess(ClientProtocol::FunctionSwitch switches)
{
    if (switches.screenShare == 1)
        slot_openFunction(kFunctionScreen, true);
    if (switches.camera == 1)
        slot_openFunction(kFunctionCamera, true);
    if (switches.gag == 1)
        slot_SendAllMebTempMute(m_classroom.ChatRoomId, std::string(), true, std::string());
    if (switches.whiteBoard == 1)
        slot_openFunction(kFunctionWhiteboard, true);
    if (switches.rowOfWheat != 0)
        ui->widget_raiseHand->show();
}
