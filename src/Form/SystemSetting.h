#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "CustomControls/BaseDialog.h"
#include "UiShared/SoundLevel.h"

namespace Ui {
class SystemSetting;
}
class QComboBox;
class QSlider;
class QTimer;
class SoundsTestShow;
class SystemSettingAudio;

// The settings dialog "系统设置": general, main panel, sound, file and update
// pages in one scrolled column with tab buttons that scroll to each page.
// Options are read from the settings store when the dialog is built and
// written back when its close button is pressed; the two automatic-volume
// boxes save at once. The sound page drives the audio engine through
// SystemSettingAudio::instance().
class SystemSetting : public BaseDialog
{
    Q_OBJECT
public:
    explicit SystemSetting(QWidget *parent = nullptr);
    ~SystemSetting() override;

    // What the level display shows for a level at a device volume.
    using LevelView = SoundLevelView;
    static LevelView levelView(int level, int volume);
    // The microphone (deviceType 3) or speaker (4) slider's style sheet for
    // the fill stops.
    static QString levelStyleSheet(int deviceType, double stop1, double stop2);

    // The folder picker, replaceable in tests: the parent, the caption, the
    // start folder and the QFileDialog::Options as an int; an empty result
    // means cancel.
    using DirectoryPicker = std::function<QString(QWidget *, const QString &, const QString &, int)>;
    // Installs a picker; an empty function puts QFileDialog back.
    static void setDirectoryPicker(DirectoryPicker picker);

signals:
    void signal_mainTop(bool status);

public slots:
    void slot_changeThemeColor(QString str);

private slots:
    void slot_WidgetLoginShow();
    void slot_WidgetMainShow();
    void slot_widgetSoundShow();
    void slot_widgetDocumentShow();
    void slot_widgetUpdateShow();
    void slot_setValue(int value);
    void slot_setRang(int min, int max);
    void slot_setVerValue(int value);
    void slot_close();
    void slot_selectDir();
    void slot_openFile();

    // The sound page.
    void slot_micVolumeChanged(int volume);
    void slot_speakerVolumeChanged(int volume);
    void slot_SelfSetMicVolume();
    void slot_SelfSetSpeakerVolume();
    void slot_micTest();
    void slot_speackerTest();
    void slot_volumeLevel(int devieceType, int soundLevel);
    void slot_MicChanged(int index);
    void slot_SpeakChanged(int index);
    void slot_updataAudioDeviceList(unsigned int deviceType, QStringList deviceList);
    void slot_slot_MicTimerOut();
    void slot_slot_SpeakTimerOut();

private:
    void scrollToPage(QWidget *page);
    void setUpDeviceBox(QComboBox *box);
    void fillDeviceBox(QComboBox *box, const QStringList &names, const QString &stored, const QString &placeholder);
    struct Shown {
        int fillStep = -1; // the fill's end in slider pixels
        int meter = -1;
    };
    void showLevel(QSlider *slider, SoundsTestShow *meter, int deviceType, Shown &shown, int level, int volume);
    void loadOptions();

    std::unique_ptr<Ui::SystemSetting> ui;
    SystemSettingAudio *m_audio;
    // Test timers that nothing creates; only their two slots refer to them.
    QTimer *m_micTimer = nullptr;
    QTimer *m_speakTimer = nullptr;
    // What the level display last drew per device, so that it re-styles and
    // repaints only when what shows changes.
    Shown m_micShown;
    Shown m_speakerShown;
};
