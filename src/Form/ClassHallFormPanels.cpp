// The lesson window's side panels and dialogs: the class head (title and
// lesson time), the notice bar and the device test dialog.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "ClassroomDialog/AudioVideoSettingTest.h"
#include "Form/LessonServices.h"
#include "Form/NoticeForm.h"
#include "UiShared/TextCut.h"

#include <QDebug>
#include <QLabel>

namespace {

const int kTitleMax = 19;
const int kTitleKept = 18;

// "start-hh:mm:ss": the start text, "-", the last 8 characters of the end.
QString timeSpan(const QString &start, const QString &end)
{
    return start + QLatin1Char('-') + end.right(8);
}

// The last node that starts today (its start's first 10 characters without
// "-" read "yyyyMMdd"); empty when none does.
QString todaysNodeSpan(const QList<ClientProtocol::LessonPropertyInfo> &nodes, const QDate &today)
{
    if (!today.isValid())
        return QString();
    const QString day = today.toString(QStringLiteral("yyyyMMdd"));
    QString span;
    for (const ClientProtocol::LessonPropertyInfo &node : nodes) {
        if (node.startTime.left(10).remove(QLatin1Char('-')) == day)
            span = timeSpan(node.startTime, node.endTime);
    }
    return span;
}

} // namespace

void ClassHallForm::initClassInfo()
{
    const QString title = m_classroom.CourseName + m_classroom.ClassName + QStringLiteral("班");
    bool cut = false;
    ui->label_className->setText(TextCut::shorten(title, kTitleMax, kTitleKept, QStringLiteral("…"), &cut));
    if (cut)
        ui->label_className->setToolTip(title);

    const QDate today = m_services->now().date();
    switch (m_classroom.freetype) {
    case 0:
        ui->label_classTime->setText(timeSpan(m_classroom.startTime, m_classroom.endTime));
        break;
    case 1:
        ui->label_classTime->setText(todaysNodeSpan(m_classroom.NodeList, today));
        break;
    case 2:
        ui->label_classTime->setText(m_classroom.startTime.isEmpty()
                                         ? todaysNodeSpan(m_classroom.NodeList, today)
                                         : timeSpan(m_classroom.startTime, m_classroom.endTime));
        break;
    default:
        break; // the form's own text stays
    }
}

void ClassHallForm::slot_noticeShow()
{
    delete m_noticeForm.data();
    auto *bar = new NoticeForm(ui->tab_MsgScreen);
    connect(bar, &NoticeForm::signal_noticeMsg, this, &ClassHallForm::slot_noticeMsg);
    m_noticeForm = bar;
    bar->move(0, 0);
    bar->show();
}

void ClassHallForm::slot_noticeMsg(QString notice)
{
    m_services->reportSendNotice(notice);
}

void ClassHallForm::on_toolButton_soundTest_clicked()
{
    qWarning().noquote() << QStringLiteral("ClassHallForm::on_toolButton_soundTest_clicked 打开音视频检测界面");
    if (m_audioVideoSettingTest) {
        m_audioVideoSettingTest->close();
        m_audioVideoSettingTest->deleteLater();
    }
    // A pinned window would cover the dialog: unpinned while it is open.
    if (ui->checkBox_Sticky->isChecked()) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
        show();
    }
    auto *dialog = new AudioVideoSettingTest(nullptr);
    connect(dialog, &AudioVideoSettingTest::signal_close, this, &ClassHallForm::slot_classhallSettingClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_audioVideoSettingTest = dialog;
    // It runs a camera preview: it must not outlive the window.
    registerPopup(dialog);
    dialog->show();
}
