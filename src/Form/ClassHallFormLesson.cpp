// The lesson window's lesson states: the lecturer's start and end, what the
// server answers (or, when its answer is lost or late, what it has), and the
// start and end the room announces.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "AudioVideoFunction/ClassMediaServer.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/LessonServices.h"

#include <QDebug>

namespace {
const char kLessonStartMsg[] = "2";
const char kLessonOverMsg[] = "3";
} // namespace

void ClassHallForm::on_toolClassing_clicked()
{
    qDebug().noquote() << QStringLiteral("ClassHallForm :on_toolClassing_clicked 646 老师点击上课按钮");
    ui->widget_teacher->show();
    ui->stackedWidget_student->hide();
    ui->toolButton_camera->setEnabled(true);
    ui->toolButton_ShareDesk->setEnabled(true);
    m_bLessonOver = false;
    m_lessonState = LessonState::Starting;
    m_pageBeforeStart = ui->stackedWidget_teacher->currentIndex();
    const quint64 serial = ++m_lessonCall;
    // A class status still awaited for the one before: where the server
    // stands before this one is not known.
    m_lessonCallUnsure = m_settleCall != 0;
    m_settleCall = 0;
    m_startWaits = true;
    noteRequest(UserSelf::StartCall,
                [this, serial](LessonRequests::Outcome o) { lessonCallEnded(UserSelf::StartCall, o, serial); });
    m_services->requestStartLesson(m_classroom.ClassID, m_services->ownId(), 1, 1);
    m_services->sendHeartBeat();
    qDebug().noquote() << QStringLiteral("ClassHallForm :OnStartLessonResponse 500  点击上课发送的心跳");
    ui->stackedWidget_teacher->setCurrentIndex(1);
    ui->toolButton_ShareDesk->setChecked(true);
    ui->toolClassing->hide();
    ui->toolClassOver->show();
    if (m_services->captureSound())
        m_services->setSystemSoundCapture(true);
    qDebug().noquote() << QStringLiteral("ClassHallForm::on_toolClassOver_clicked 640 %1 向学生发送上课通知")
                             .arg(m_classroom.ClassID);
}

void ClassHallForm::slot_inStreamMedia(QString url)
{
    Q_UNUSED(url)
    // Every start reply of the account link arrives here, also the inner
    // ones; only the window whose lecturer pressed "上课" and waits acts.
    if (m_lessonState != LessonState::Starting) {
        qWarning().noquote() << QStringLiteral("ClassHallForm::slot_inStreamMedia 未在等待上课回复，忽略");
        return;
    }
    lessonStarted();
}

void ClassHallForm::lessonStarted()
{
    classingStatus(true, m_services->ownIcon(), m_services->ownNickname(), m_services->ownIdText());
    m_lessonState = LessonState::Running;
    sendLessonStart();
}

void ClassHallForm::on_toolClassOver_clicked()
{
    qDebug().noquote() << QStringLiteral("ClassHallForm :on_toolClassOver_clicked 618 老师点击下课按钮");
    endLesson(true);
}

void ClassHallForm::endLesson(bool askServer)
{
    m_bLessonOver = true;
    m_lessonState = LessonState::Over;
    ui->widget_raiseHand->hide();
    ui->widget_teacher->show();
    ui->stackedWidget_student->hide();
    ui->toolButton_camera->setEnabled(false);
    ui->toolButton_ShareDesk->setEnabled(false);
    on_checkBox_MicStatus_clicked(false);
    const quint64 serial = ++m_lessonCall;
    if (askServer && !m_closingLesson)
        m_lessonCallUnsure = m_settleCall != 0;
    m_settleCall = 0;
    m_startWaits = false;
    if (askServer && m_closingLesson) {
        m_services->requestEndLessonAtClose(m_classroom.ClassID, m_services->ownId());
    } else if (askServer) {
        noteRequest(UserSelf::EndCall,
                    [this, serial](LessonRequests::Outcome o) { lessonCallEnded(UserSelf::EndCall, o, serial); });
        m_services->requestStartLesson(m_classroom.ClassID, m_services->ownId(), 0, 0);
    }
    endMuteAll();
    ClientProtocol::FunctionSwitch &sw = m_classroom.functionSwitch;
    sw.camera = 0;
    sw.whiteBoard = 0;
    sw.screenShare = 0;
    sw.gag = 0;
    m_teacherStreamUrls = ClientProtocol::StreamUrls();
    reportSwitches();
    ui->label_teacherName->setText(QStringLiteral("暂未上课"));
    ui->label_icon->hide();
    ui->toolClassing->show();
    ui->toolClassOver->hide();
    ui->stackedWidget_teacher->setCurrentIndex(3);
    ui->checkBox_classing->setChecked(false);
    ui->label_Msg->setText(QStringLiteral("下课啦，Bye!"));
    ui->toolButton_DOC->setChecked(false);
    ui->toolButton_camera->setChecked(false);
    ui->toolButton_ShareDesk->setChecked(false);
    ui->checkBox_hideOrShow->hide();
    if (!m_services->lessonSetting().is_disable_flower)
        ui->pushButton_flower->setEnabled(true);
    stopTeacherMedia();
    if (ClassMediaServer *role = m_services->currentMediaRole())
        role->DeleteMediaServer();
    sendLessonOver();
    qDebug().noquote() << QStringLiteral("ClassHallForm::on_toolClassOver_clicked 640 %1 向学生发送下课通知")
                             .arg(m_classroom.ClassID);
}

void ClassHallForm::sendLessonStart()
{
    const std::string id = m_services->sendStartLessonMsg(m_classroom.ChatRoomId, kLessonStartMsg);
    m_requests->controlSent(id, restatedOnFailure(QStringLiteral("lesson"), QStringLiteral("上课通知"), [this] {
        if (m_lessonState == LessonState::Running && ownIsLecturerId())
            sendLessonStart();
    }));
}

void ClassHallForm::sendLessonOver()
{
    const std::string id = m_services->sendStartLessonMsg(m_classroom.ChatRoomId, kLessonOverMsg);
    m_requests->controlSent(id, restatedOnFailure(QStringLiteral("lesson"), QStringLiteral("下课通知"), [this] {
        if (m_lessonState == LessonState::Over && ownIsLecturerId())
            sendLessonOver();
    }));
}

void ClassHallForm::lessonCallEnded(int call, LessonRequests::Outcome outcome, quint64 serial)
{
    const bool start = call == UserSelf::StartCall;
    if (serial != m_lessonCall) {
        // The newer one decides. An older one that did not go through
        // leaves the server where the window did not take it to be when it
        // made the newer one.
        if (outcome == LessonRequests::Outcome::Done)
            return;
        m_lessonCallUnsure = true;
        qWarning().noquote() << (start ? QStringLiteral("ClassHallForm 较早的上课请求未成功，以之后的请求为准")
                                       : QStringLiteral("ClassHallForm 较早的下课请求未成功，以之后的请求为准"));
        return;
    }
    if (outcome == LessonRequests::Outcome::Done) {
        m_startWaits = false;
        // The start's report may have started it already (slot_inStreamMedia).
        if (start && m_lessonState == LessonState::Starting)
            lessonStarted();
        return;
    }
    if (outcome == LessonRequests::Outcome::TimedOut || outcome == LessonRequests::Outcome::Lost) {
        settleLessonState(call, outcome == LessonRequests::Outcome::TimedOut, false);
        return;
    }
    tellFailed(start ? QStringLiteral("上课失败，请重试") : QStringLiteral("下课失败，请重试"));
    // Refused or not written: the server has what it had before. That is
    // what the window showed then only when every older start or end of it
    // went through; otherwise the class status says.
    if (m_lessonCallUnsure || m_requests->unsettled(UserSelf::StartCall) > 0
        || m_requests->unsettled(UserSelf::EndCall) > 0) {
        settleLessonState(call, false, true);
        return;
    }
    m_startWaits = false;
    if (start)
        takeBackStart();
    else
        takeBackEnd();
}

void ClassHallForm::takeBackStart()
{
    if (m_lessonState == LessonState::Running && ownIsLecturerId()) {
        // An older start's answer ran it meanwhile (its report names no
        // request): the server does not run it, and the room hears so.
        endLesson(false);
        return;
    }
    if (m_lessonState != LessonState::Starting)
        return;
    // The lesson did not start: "上课" is offered again.
    m_lessonState = LessonState::NotStarted;
    ui->toolClassOver->hide();
    ui->toolClassing->show();
    ui->toolButton_camera->setEnabled(false);
    ui->toolButton_ShareDesk->setEnabled(false);
    ui->toolButton_ShareDesk->setChecked(false);
    ui->stackedWidget_teacher->setCurrentIndex(m_pageBeforeStart);
    if (m_services->captureSound())
        m_services->setSystemSoundCapture(false);
}

void ClassHallForm::takeBackEnd()
{
    if (m_lessonState != LessonState::Over || !ownIsLecturerId())
        return;
    // The server runs the lesson on: so does the window (without the media
    // the end stopped), "下课" is offered again, closing the window ends the
    // lesson, and the room that heard "3" hears "2".
    m_bLessonOver = false;
    classingStatus(true, m_services->ownIcon(), m_services->ownNickname(), m_services->ownIdText());
    m_lessonState = LessonState::Running;
    ui->widget_teacher->show();
    ui->toolButton_ShareDesk->setEnabled(true);
    ui->toolClassing->hide();
    ui->toolClassOver->show();
    ui->stackedWidget_teacher->setCurrentIndex(1);
    sendLessonStart();
}

void ClassHallForm::settleLessonState(int call, bool timedOut, bool told)
{
    // The server may have done it or not: what it has decides, not a guess.
    // The window stays as the request left it until then.
    m_settleCall = call;
    m_settleSerial = m_lessonCall;
    m_settleTimedOut = timedOut;
    m_settleTold = told;
    const QString what = call == UserSelf::StartCall ? QStringLiteral("上课") : QStringLiteral("下课");
    qWarning().noquote() << (told ? QStringLiteral("ClassHallForm %1未成功，较早的请求结果未知，向服务器询问课堂状态").arg(what)
                                  : QStringLiteral("ClassHallForm %1回复未到，向服务器询问课堂状态").arg(what));
    m_services->sendHeartBeat();
}

void ClassHallForm::slot_lessonRequestLost(int call, int classId)
{
    if (classId != m_classroom.ClassID)
        return;
    const bool waiting = m_settleCall != 0;
    m_requests->requestLost(call);
    // The link is back: a status asked while it was down was never written.
    if (waiting && m_settleCall != 0)
        m_services->sendHeartBeat();
}

void ClassHallForm::settleFromClassStatus(const ClientProtocol::ClassRoomStatus &status)
{
    if (m_settleCall == 0 || status.ClassID != m_classroom.ClassID)
        return;
    const int call = m_settleCall;
    m_settleCall = 0;
    // A start or end made since decides by its own outcome.
    if (m_settleSerial != m_lessonCall)
        return;
    m_startWaits = false;
    const bool running = status.status == 1;
    // A refusal was told already: the status only brings the window in line.
    const auto tell = [this](const QString &text) {
        if (!m_settleTold)
            tellFailed(text);
    };
    if (call == UserSelf::StartCall) {
        if (running) {
            tell(QStringLiteral("未收到上课回复，服务器已上课"));
            // A late answer may have started it here already.
            if (m_lessonState == LessonState::Starting)
                lessonStarted();
            return;
        }
        tell(m_settleTimedOut ? QStringLiteral("上课超时，请重试") : QStringLiteral("上课失败，请重试"));
        takeBackStart();
        return;
    }
    if (!running) {
        // The window ended it when asked, and the room heard "3" then.
        tell(QStringLiteral("未收到下课回复，服务器已下课"));
        return;
    }
    tell(m_settleTimedOut ? QStringLiteral("下课超时，请重试") : QStringLiteral("下课失败，请重试"));
    takeBackEnd();
}

void ClassHallForm::slot_reportClassOver()
{
    // An end's answer: never of a start made after it, which decides by its
    // own answer (the window may show it running already, when an older
    // start's answer came first).
    if (m_startWaits) {
        qWarning().noquote() << QStringLiteral("ClassHallForm::slot_reportClassOver 较早请求的下课回复，以之后的上课请求为准");
        return;
    }
    m_bLessonOver = true;
    m_lessonState = LessonState::Over;
    slot_resizeClassHall(false);
}

void ClassHallForm::slot_StartLessonCallBack(int64_t roomId, const std::string &avatar, const std::string &nick,
                                             const std::string &sender)
{
    if (!acceptControl("2", roomId, sender))
        return;
    // Said after the entry made again: newer than the class status asked then.
    m_resyncLessonState = false;
    classingStatus(true, QString::fromStdString(avatar), QString::fromStdString(nick), QString::fromStdString(sender));
    m_lessonState = LessonState::Running;
}

void ClassHallForm::slot_OverLessonCallBack(int64_t roomId, const std::string &sender)
{
    if (!acceptControl("3", roomId, sender))
        return;
    m_resyncLessonState = false;
    qDebug().noquote() << QStringLiteral("ClassHallForm :slot_OverLessonCallBack 247 处理%1 下课消息").arg(roomId);
    const QString q = QStringLiteral("q");
    classingStatus(false, q, q, q);
    m_lessonState = LessonState::Over;
    qDebug().noquote() << QStringLiteral("ClassHallForm :slot_OverLessonCallBack 249 通知 %1 课堂中学生 下课").arg(roomId);
}
