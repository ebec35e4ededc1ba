#pragma once

#include <memory>

#include <QStringList>

#include "CustomControls/BaseDialog.h"

namespace Ui {
class AudioVideoSettingTest;
}
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QSlider;
class QTimer;
class SoundsTestShow;
class SystemSettingAudio;
class myVideoAudioLable;

// The lesson's device test dialog: on three tabs the user tries the
// microphone (the voice is played back with its level), the speaker (a test
// sound is played) and the camera (a preview), answers whether it worked
// within seven ticks, sets the two volumes and picks each device. The close
// button stores the chosen devices and the device lists in the settings
// file; any close stops the three tests.
//
// Sound and device names come through SystemSettingAudio::instance(), the
// camera through VideoFunction::Instance(). Everything runs on the GUI
// thread; levels from the audio threads arrive queued.
class AudioVideoSettingTest : public BaseDialog
{
    Q_OBJECT
public:
    explicit AudioVideoSettingTest(QWidget *parent = nullptr);
    ~AudioVideoSettingTest() override;

    // The test timers' tick in milliseconds (1000; tests shorten it). Read
    // when a test starts.
    static void setTickInterval(int ms);
    static int tickInterval();

signals:
    void signal_close();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void slot_TabOperate(int id);
    void slot_MicOperate(int id);
    void slot_SpeakerOperate(int id);
    void slot_VideoOperate(int id);
    void slot_MicTimerOut();
    void slot_SpeakTimerOut();
    void slot_VideTimerOut();
    void slot_CameraLoadScuess(bool ok);
    void slot_volumeLevel(int deviceType, int level);
    void slot_updataAudioDeviceList(unsigned int deviceType, QStringList deviceList);
    void slot_micVolumeChanged(int volume);
    void slot_speakerVolumeChanged(int volume);
    void slot_MicChanged(int index);
    void slot_SpeakChanged(int index);
    void slot_VideoChanged(int index);
    void slot_close();

private:
    struct Shown {
        int fillStep = -1; // the fill's end in slider pixels
        int meter = -1;
    };

    void initDeviceLists();
    void changeThemeColor(const QString &color);
    // Fills a box with the names and makes the wanted one current (the
    // first entry when it is not listed); an empty list gives the
    // placeholder and disables the box and its slider.
    static void fillDeviceBox(QComboBox *box, QSlider *slider, const QStringList &names, const QString &wanted,
                              const QString &placeholder);
    // The box's current name, or the fallback when it shows the placeholder.
    static QString chosenName(const QComboBox *box, const QString &fallback);
    static void showStatus(myVideoAudioLable *label, int status);
    void showLevel(QSlider *slider, SoundsTestShow *meter, int deviceType, Shown &shown, int level, int volume);
    void stopTimers();

    std::unique_ptr<Ui::AudioVideoSettingTest> ui;
    SystemSettingAudio *m_audio;

    QButtonGroup *micButtonGroup = nullptr;
    QButtonGroup *speakerButtonGroup = nullptr;
    QButtonGroup *videoButtonGroup = nullptr;
    QButtonGroup *tabButtonGroup = nullptr;

    QTimer *micTimer = nullptr;
    QTimer *speakerTimer = nullptr;
    QTimer *videoTimer = nullptr;
    int micTicks = 0;
    int speakerTicks = 0;
    int videoTicks = 0;

    // Warning badges on the tab buttons; only the microphone's is ever set.
    QCheckBox *micBadge = nullptr;
    QCheckBox *speakerBadge = nullptr;
    QCheckBox *videoBadge = nullptr;

    // The volumes read at opening: the level display's divisors.
    int micVolumeAtOpen = 0;
    int speakerVolumeAtOpen = 0;
    Shown m_micShown;
    Shown m_speakerShown;
};
