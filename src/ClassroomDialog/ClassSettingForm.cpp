/*
 * Edits the class session's lesson setting and the sound-capture option. The constructor reads the
 * stored record, turns it into control values through shownFor and keeps both. Save compares the
 * controls (shownNow) with those opening values, so settingToSave overwrites only edited fields;
 * it reports the result to the session, stores CaptureSound and closes. The sound radio buttons
 * switch system sound capture at once through switchSystemSound, which remembers the earliest
 * prior state. closeEvent restores that state unless Save ran, then forgets it.
 */
#include "ClassroomDialog/ClassSettingForm.h"
#include "ui_ClassSettingForm.h"

#include <QCloseEvent>
#include <QDebug>

#include "ClassroomDialog/SealedMerberForm.h"
#include "CommunicationWithServer/ClassSever.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/Theme.h"
#include "UiShared/SystemSettingAudio.h"
#include "InformationHanding/SystemInformation.h"

namespace {

// The spin boxes' range.
constexpr qint64 kSpinMax = 99;

// Clamps into the spin boxes' 0..99 range: a wait of 9000 seconds gives 150 minutes, shown as 99,
// and a negative value shows as 0.
int spinValue(qint64 v)
{
    return int(qBound<qint64>(0, v, kSpinMax));
}

// Absolute value in 64 bits, so the most negative int has one too.
qint64 magnitude(int v)
{
    return v < 0 ? -qint64(v) : qint64(v);
}

} // namespace

ClassSettingForm::ClassSettingForm(QWidget *parent)
    : BaseDialog(parent), ui(std::make_unique<Ui::ClassSettingForm>())
{
    ui->setupUi(this);
    slot_changeThemeColor(currentThemeColor());

    const auto session = ClassSever::instance();
    // Without a session the default record is both what the controls show and, on Save, the base
    // that unchanged fields fall back to.
    m_stored = session ? session->lessonSetting() : ClientProtocol::LessonSetting();
    // m_opened is the baseline settingToSave compares against, so it must come from the record
    // before the user can touch a control.
    m_opened = shownFor(m_stored);
    fill(m_opened);

    connect(ui->pushButton_ok, &QPushButton::clicked, this, &ClassSettingForm::slot_save);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &ClassSettingForm::close);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &ClassSettingForm::close);

    // setChecked does not emit clicked, so reflecting the saved option here does not switch the
    // system sound.
    if (SystemInformation::instance()->CaptureSound)
        ui->radioButton_openMic->setChecked(true);
}

ClassSettingForm::~ClassSettingForm()
{
    // A confirmation still open would ask about a dialog that is gone.
    if (m_confirmBox)
        m_confirmBox->close();
}

// A rule shows as on only when its stored duration is above 0. Example: enable_message_time -130
// shows waitTime off, and its magnitude 130 gives 2 minutes 10 seconds.
ClassSettingForm::Shown ClassSettingForm::shownFor(const ClientProtocol::LessonSetting &s)
{
    Shown shown{};
    shown.sendText = s.is_disable_message;
    shown.waitTime = s.enable_message_time > 0;
    shown.btTime = s.interval_duration > 0;
    shown.sendFlower = s.is_disable_flower;
    const qint64 wait = magnitude(s.enable_message_time);
    shown.waitMinute = spinValue(wait / 60);
    shown.waitSec = spinValue(wait % 60);
    // The countdown has no sign rule: a negative one shows as 0.
    shown.micMinute = spinValue(s.giveup_mic_duration / 60);
    shown.micSec = spinValue(s.giveup_mic_duration % 60);
    // The interval is shown whole, not split: -7 shows btTime off with 7 in the spin box, and 120
    // shows 99.
    shown.sendTime = spinValue(magnitude(s.interval_duration));
    return shown;
}

// Reads back exactly the fields fill writes, so an untouched dialog yields a value equal to
// m_opened and Save changes nothing.
ClassSettingForm::Shown ClassSettingForm::shownNow() const
{
    Shown shown{};
    shown.sendText = ui->checkBox_sendText->isChecked();
    shown.waitTime = ui->checkBox_waitTime->isChecked();
    shown.btTime = ui->checkBox_btTime->isChecked();
    shown.sendFlower = ui->checkBox_sendFlower->isChecked();
    shown.waitMinute = ui->spinBox_waitTimeMinute->value();
    shown.waitSec = ui->spinBox_waitTimeSec->value();
    shown.micMinute = ui->spinBox_micMinute->value();
    shown.micSec = ui->spinBox_micSec->value();
    shown.sendTime = ui->spinBox_sendTime->value();
    return shown;
}

void ClassSettingForm::fill(const Shown &shown)
{
    ui->checkBox_sendText->setChecked(shown.sendText);
    ui->checkBox_waitTime->setChecked(shown.waitTime);
    ui->checkBox_btTime->setChecked(shown.btTime);
    ui->checkBox_sendFlower->setChecked(shown.sendFlower);
    ui->spinBox_waitTimeMinute->setValue(shown.waitMinute);
    ui->spinBox_waitTimeSec->setValue(shown.waitSec);
    ui->spinBox_micMinute->setValue(shown.micMinute);
    ui->spinBox_micSec->setValue(shown.micSec);
    ui->spinBox_sendTime->setValue(shown.sendTime);
}

// Starts from the stored record and overwrites a field only when one of its controls differs from
// the opening values. Example: a stored interval of 150 shows as 99; if neither btTime nor
// sendTime was touched, 150 is sent back.
ClientProtocol::LessonSetting ClassSettingForm::settingToSave() const
{
    const Shown now = shownNow();
    const Shown &was = m_opened;
    ClientProtocol::LessonSetting s = m_stored;
    if (now.sendText != was.sendText)
        s.is_disable_message = now.sendText;
    if (now.btTime != was.btTime || now.sendTime != was.sendTime)
        s.interval_duration = now.btTime ? now.sendTime : -now.sendTime;
    if (now.waitTime != was.waitTime || now.waitMinute != was.waitMinute || now.waitSec != was.waitSec) {
        // Example: 2 minutes 10 seconds gives 130, stored as 130 when on and -130 when off; a
        // total of 0 stores 0, which reads back as off either way.
        const int wait = now.waitMinute * 60 + now.waitSec;
        s.enable_message_time = now.waitTime ? wait : -wait;
    }
    if (now.sendFlower != was.sendFlower)
        s.is_disable_flower = now.sendFlower;
    if (now.micMinute != was.micMinute || now.micSec != was.micSec)
        s.giveup_mic_duration = now.micMinute * 60 + now.micSec;
    return s;
}

void ClassSettingForm::slot_save()
{
    // The record is reported even when no field changed, and CaptureSound is then written from the
    // radio state into the local settings.
    const ClientProtocol::LessonSetting s = settingToSave();
    const auto session = ClassSever::instance();
    // The session keeps the values whatever becomes of the report, so the
    // dialog closes either way.
    if (!session || !session->ReportChangeLessonSetting(s.is_disable_message, s.interval_duration,
                                                        s.enable_message_time, s.is_disable_flower,
                                                        s.giveup_mic_duration))
        qWarning() << "ClassSettingForm: the lesson setting report was not sent";
    SystemInformation *settings = SystemInformation::instance();
    settings->CaptureSound = ui->radioButton_openMic->isChecked();
    settings->saveSettings();
    // Set before close so closeEvent keeps the sound switch instead of restoring the earlier
    // state.
    m_saved = true;
    close();
}

void ClassSettingForm::on_checkBox_IDIP_clicked()
{
    // Freed by its own close.
    auto *blacklist = new SealedMerberForm;
    // The blacklist has no parent and opens as its own window, blocking every other window of the
    // application until it closes.
    blacklist->setWindowModality(Qt::ApplicationModal);
    blacklist->show();
}

void ClassSettingForm::on_radioButton_openMic_clicked()
{
    const auto session = ClassSever::instance();
    // With the microphone open, the switch waits for the user: confirming emits signal_closeMic,
    // and cancelling reverts the radio and switches sound off. Otherwise the sound switches at
    // once only when micMode() is 2; in other modes only the option saved on Save changes.
    if (session && session->isMicOpen()) {
        // Only one confirmation is kept open; m_confirmBox is a QPointer, so a box that already
        // deleted itself on close reads as null here.
        if (m_confirmBox)
            m_confirmBox->close();
        auto *box = new BaseTipWidget;
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setOkText(QStringLiteral("开启"));
        box->setCancelText(QStringLiteral("取消"));
        connect(box, &BaseTipWidget::signal_okClicked, this, &ClassSettingForm::signal_closeMic);
        connect(box, &BaseTipWidget::signal_cancelClicked, this, &ClassSettingForm::slot_CancelDO);
        box->setFixedSize(389, 208);
        box->setMessage(QStringLiteral("当前处于麦序模式下,选择开启声音,排麦将自动关闭,\n是否开启?"));
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
        m_confirmBox = box;
    } else if (session && session->micMode() == 2) {
        switchSystemSound(true);
    }
}

void ClassSettingForm::slot_CancelDO()
{
    // setChecked does not emit clicked, so the sound is switched off directly rather than through
    // on_radioButton_closeMic_clicked.
    ui->radioButton_closeMic->setChecked(true);
    switchSystemSound(false);
}

void ClassSettingForm::on_radioButton_closeMic_clicked()
{
    switchSystemSound(false);
}

// Only the first call after opening records the prior state, so an unsaved close restores the
// state from before the first switch. Example: sound off, then the user turns it on, off and on
// again; m_soundBefore stays false.
void ClassSettingForm::switchSystemSound(bool on)
{
    SystemSettingAudio *audio = SystemSettingAudio::instance();
    if (!m_soundBefore)
        m_soundBefore = audio->isSystemSoundCapture();
    audio->setSystemSoundCapture(on);
}

void ClassSettingForm::slot_changeThemeColor(const QString &color)
{
    ui->widget_top->setStyleSheet(
        QStringLiteral("QWidget#widget_top{background:%1;border-top-left-radius:4px;border-top-right-radius:4px;}")
            .arg(color));
}

void ClassSettingForm::closeEvent(QCloseEvent *event)
{
    emit signalClose();
    // Restores only when Save did not run and a switch happened, and writes only if the state
    // actually differs.
    if (!m_saved && m_soundBefore) {
        SystemSettingAudio *audio = SystemSettingAudio::instance();
        if (audio->isSystemSoundCapture() != *m_soundBefore)
            audio->setSystemSoundCapture(*m_soundBefore);
    }
    // Cleared on every close so a reopened dialog records the prior state afresh.
    m_soundBefore.reset();
    BaseDialog::closeEvent(event);
}
