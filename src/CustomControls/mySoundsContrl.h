#pragma once

#include <QWidget>

namespace Ui {
class mySoundsContrl;
}
class VolumeControls;

// The lesson window's volume popup for the speaker (mode 1) or the microphone
// (mode 0): an 18-pixel strip with the mute box that grows, under the pointer,
// into a vertical slider panel 128 high.
//
// Only the user's moves of the slider reach the device; loading the device's
// volume on entering and setVolume() change the slider alone, so a muted
// device stays muted until the user moves the slider.
class mySoundsContrl : public QWidget
{
    Q_OBJECT
public:
    enum Mode { Microphone = 0, Speaker = 1 };

    // controls: the devices to read and set; null means VolumeControls::instance().
    explicit mySoundsContrl(int mode, QWidget *parent = nullptr, VolumeControls *controls = nullptr);
    ~mySoundsContrl() override;

    void setVolume(int volume);
    int volume() const;
    void setMuted(bool muted);
    bool isMuted() const;
    int mode() const { return m_mode; }

signals:
    void signal_checked(bool checked);
    void signal_adjustSize();
    void signal_leave();

public slots:
    void slot_setValue(int value);
    void slot_widgetShow();
    void slot_checkoutShow();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    VolumeControls *controls() const;

    Ui::mySoundsContrl *ui;
    int m_mode;
    VolumeControls *m_controls;
};
