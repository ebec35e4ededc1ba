/*
 * Drives a speaker or microphone volume popup: entering opens the slider panel and loads the
 * device's current volume into it, and leaving closes it. A move of the slider by the user goes
 * through slot_setValue, which clears the mute box and writes the value to the device, while
 * values set from code pass with the slider's signals blocked. The device object comes from the
 * constructor or, when that is null, from VolumeControls::instance() at each use.
 */
#include "CustomControls/mySoundsContrl.h"

#include <QSignalBlocker>

#include "CustomControls/VolumeControls.h"
#include "ui_mySoundsContrl.h"

namespace {
constexpr int kCollapsedHeight = 18;
constexpr int kExpandedHeight = 128;
} // namespace

mySoundsContrl::mySoundsContrl(int mode, QWidget *parent, VolumeControls *controls)
    : QWidget(parent), ui(new Ui::mySoundsContrl), m_mode(mode), m_controls(controls)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    setMouseTracking(true);
    ui->widget_in->hide();
    setFixedHeight(kCollapsedHeight);
    connect(ui->checkBox, &QCheckBox::clicked, this, &mySoundsContrl::signal_checked);
    connect(ui->verticalSlider, &QSlider::valueChanged, this, &mySoundsContrl::slot_setValue);
}

mySoundsContrl::~mySoundsContrl()
{
    delete ui;
}

VolumeControls *mySoundsContrl::controls() const
{
    return m_controls ? m_controls : VolumeControls::instance();
}

void mySoundsContrl::setVolume(int volume)
{
    const QSignalBlocker block(ui->verticalSlider);
    ui->verticalSlider->setValue(volume);
}

int mySoundsContrl::volume() const
{
    return ui->verticalSlider->value();
}

void mySoundsContrl::setMuted(bool muted)
{
    ui->checkBox->setChecked(muted);
}

bool mySoundsContrl::isMuted() const
{
    return ui->checkBox->isChecked();
}

void mySoundsContrl::slot_setValue(int value)
{
    {
        // signal_checked follows the user's clicks on the box only.
        const QSignalBlocker block(ui->checkBox);
        ui->checkBox->setChecked(false);
    }
    // The speaker slider may go past 100, but playback is capped: a value of 150 sets the speaker
    // to 150 and playback to 100.
    VolumeControls *c = controls();
    if (m_mode == Speaker) {
        c->setSpeakerVolume(value);
        c->setSpeakerMuted(false);
        c->setPlayVolume(qMin(value, 100));
    } else if (m_mode == Microphone) {
        c->setMicVolume(value);
        c->setMicMuted(false);
    }
}

void mySoundsContrl::slot_widgetShow()
{
    ui->widget_in->show();
}

void mySoundsContrl::slot_checkoutShow() {}

void mySoundsContrl::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    ui->widget_in->show();
    setFixedHeight(kExpandedHeight);
    emit signal_adjustSize();

    // Showing the device's volume is not a change of it: the slider's signals
    // stay blocked, so nothing is written and nothing is unmuted.
    int value = 0;
    // The microphone's volume is shown doubled, then clamped to the slider's range: a device value
    // of 40 puts the slider at 80. Any other mode opens the panel but loads nothing.
    if (m_mode == Speaker)
        value = controls()->speakerVolume();
    else if (m_mode == Microphone)
        value = 2 * controls()->micVolume();
    else
        return;
    const QSignalBlocker block(ui->verticalSlider);
    ui->verticalSlider->setValue(qBound(ui->verticalSlider->minimum(), value, ui->verticalSlider->maximum()));
}

void mySoundsContrl::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    ui->widget_in->hide();
    setFixedHeight(kCollapsedHeight);
    emit signal_adjustSize();
}
