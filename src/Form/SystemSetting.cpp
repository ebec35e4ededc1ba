/*
 * Runs the modal system settings dialog. It loads the stored options and the audio devices' state
 * into the form and writes the options back only when its own close button is pressed. Tab buttons
 * scroll one long area to each section, and a separate scroll bar mirrors the area's bar. The
 * sound section drives SystemSettingAudio directly: slider moves set device volumes, test buttons
 * start device tests, and level reports are drawn at a throttled rate. A replaceable directory
 * picker lets tests avoid the native folder dialog.
 */
#include "Form/SystemSetting.h"
#include "ui_SystemSetting.h"

#include <cmath>

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>

#include "CustomControls/NoFocusDelegate.h"
#include "CustomControls/SoundsTestShow.h"
#include "UiShared/SystemSettingAudio.h"
#include "InformationHanding/SystemInformation.h"
#include "platform/os/Autostart.h"

namespace {

// Device type codes used in the audio layer's level reports and device lists; slot_volumeLevel and
// slot_updataAudioDeviceList ignore any other code.
constexpr int kMicrophone = 3;
constexpr int kSpeaker = 4;
// A page scrolled to stands this far below the top of the area.
constexpr int kPageOffset = 38;

// Level style of the microphone slider. %1 and %2 are gradient stops that mark how far the darker
// fill reaches, and levelStyleSheet fills them in.
const char kMicLevelSheet[] =
    "QSlider::groove:horizontal{background:transparent;height:10px;border-radius:5px;}"
    "QSlider::sub-page:horizontal{background:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, "
    "stop:0 #00b6f8, stop:%1 #00b6f8, stop:%2 #75daff, stop:1 #75daff);border:none;height:10px;border-radius:5px;}"
    "QSlider::add-page:horizontal{background:#c0c1c0;height:10px;border-radius:5px;}"
    "QSlider::handle:horizontal{width:16px;height:16px;margin-top:-3px;margin-bottom:-3px;border-radius:8px;"
    "background:qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.6 #ffffff, stop:0.8 #00b6f8);}"
    "QSlider::handle:horizontal:hover{"
    "background:qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.4 #ffffff, stop:1 #00b6f8);}"
    "QSlider::sub-page:horizontal:disabled{background:#75daff;height:6px;border-radius:3px;}"
    "QSlider::add-page:horizontal:disabled{background:#b1eacd;height:6px;border-radius:3px;}"
    "QSlider::handle:horizontal:disabled{"
    "background:qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.6 #ffffff, stop:0.8 #75daff);}";

// Same layout for the speaker slider. It differs only in the hover handle colour and the height of
// the disabled groove.
const char kSpeakerLevelSheet[] =
    "QSlider::groove:horizontal{background:transparent;height:10px;border-radius:5px;}"
    "QSlider::sub-page:horizontal{background:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, "
    "stop:0 #00b6f8, stop:%1 #00b6f8, stop:%2 #75daff, stop:1 #75daff);border:none;height:10px;border-radius:5px;}"
    "QSlider::add-page:horizontal{background:#c0c1c0;height:10px;border-radius:5px;}"
    "QSlider::handle:horizontal{width:16px;height:16px;margin-top:-3px;margin-bottom:-3px;border-radius:8px;"
    "background:qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.6 #ffffff, stop:0.8 #00b6f8);}"
    "QSlider::handle:horizontal:hover{"
    "background:qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.4 #ffffff, stop:1 #289542);}"
    "QSlider::sub-page:horizontal:disabled{background:#75daff;height:8px;border-radius:4px;}"
    "QSlider::add-page:horizontal:disabled{background:#b1eacd;height:8px;border-radius:4px;}"
    "QSlider::handle:horizontal:disabled{"
    "background:qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.6 #ffffff, stop:0.8 #75daff);}";

// A function-local static, made on first use. While it is empty, slot_selectDir uses QFileDialog.
SystemSetting::DirectoryPicker &directoryPicker()
{
    static SystemSetting::DirectoryPicker picker;
    return picker;
}

} // namespace

SystemSetting::SystemSetting(QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::SystemSetting)
    , m_audio(SystemSettingAudio::instance())
{
    // 1. The form.
    ui->setupUi(this);
    // Modal, so the rest of the application waits while the settings are open.
    setModal(true);
    disableResize();

    // 2. The theme; 3. the first tab.
    slot_changeThemeColor(SystemInformation::instance()->ThemeColor);
    ui->radioButton_login->setChecked(true);

    // 4. Every connection, before any option is filled in.
    connect(ui->radioButton_login, &QAbstractButton::clicked, this, &SystemSetting::slot_WidgetLoginShow);
    connect(ui->radioButton_mainSetting, &QAbstractButton::clicked, this, &SystemSetting::slot_WidgetMainShow);
    connect(ui->radioButton_sounds, &QAbstractButton::clicked, this, &SystemSetting::slot_widgetSoundShow);
    connect(ui->radioButton_document, &QAbstractButton::clicked, this, &SystemSetting::slot_widgetDocumentShow);
    connect(ui->radioButton_update, &QAbstractButton::clicked, this, &SystemSetting::slot_widgetUpdateShow);
    QScrollBar *areaBar = ui->scrollArea->verticalScrollBar();
    // The area's bar drives the mirror and the mirror drives the area back; slot_setValue explains
    // why this does not loop.
    connect(areaBar, &QAbstractSlider::valueChanged, this, &SystemSetting::slot_setValue);
    connect(areaBar, &QAbstractSlider::rangeChanged, this, &SystemSetting::slot_setRang);
    connect(ui->verticalScrollBar, &QAbstractSlider::valueChanged, this, &SystemSetting::slot_setVerValue);
    connect(ui->pushButton_close, &QAbstractButton::clicked, this, &SystemSetting::slot_close);
    connect(ui->pushButton_selectDir, &QAbstractButton::clicked, this, &SystemSetting::slot_selectDir);
    connect(ui->pushButton_openFile, &QAbstractButton::clicked, this, &SystemSetting::slot_openFile);

    // Every slider step sets a device volume at once, which is why loadOptions blocks these
    // signals while it fills the sliders.
    connect(ui->horizontalSlider_mic, &QAbstractSlider::valueChanged, this, &SystemSetting::slot_micVolumeChanged);
    connect(ui->horizontalSlider_speaker, &QAbstractSlider::valueChanged,
            this, &SystemSetting::slot_speakerVolumeChanged);
    connect(ui->checkBox_MicSelfSounds, &QAbstractButton::clicked, this, &SystemSetting::slot_SelfSetMicVolume);
    connect(ui->checkBox_SpeakSelfSounds, &QAbstractButton::clicked, this, &SystemSetting::slot_SelfSetSpeakerVolume);
    connect(ui->pushButton_Microphone, &QAbstractButton::clicked, this, &SystemSetting::slot_micTest);
    connect(ui->pushButton_Speaker, &QAbstractButton::clicked, this, &SystemSetting::slot_speackerTest);
    // Emitted on the engine's threads: the automatic type queues it here.
    connect(m_audio, &SystemSettingAudio::signal_volumeLevel, this, &SystemSetting::slot_volumeLevel);
    connect(ui->comboBox_mic, qOverload<int>(&QComboBox::currentIndexChanged), this, &SystemSetting::slot_MicChanged);
    connect(ui->comboBox_speaker, qOverload<int>(&QComboBox::currentIndexChanged),
            this, &SystemSetting::slot_SpeakChanged);

    // 5. The device boxes' popup lists, speaker first.
    setUpDeviceBox(ui->comboBox_speaker);
    setUpDeviceBox(ui->comboBox_mic);

    // 6. The options.
    loadOptions();
}

SystemSetting::~SystemSetting() = default;

// One static picker serves every dialog, and an empty function restores QFileDialog.
void SystemSetting::setDirectoryPicker(DirectoryPicker picker)
{
    directoryPicker() = std::move(picker);
}

void SystemSetting::setUpDeviceBox(QComboBox *box)
{
    // The box takes a QListWidget as its popup and uses that widget's model, so items added to the
    // box are the list's rows.
    box->setEditable(false);
    auto *list = new QListWidget;
    box->setModel(list->model());
    box->setView(list); // the box owns the list from here
    list->setItemDelegate(new NoFocusDelegate(this, false, false));
}

void SystemSetting::fillDeviceBox(QComboBox *box, const QStringList &names, const QString &stored,
                                  const QString &placeholder)
{
    // Rebuilt from scratch on each call. With no names the box holds one placeholder without data
    // and is disabled, which slot_close reads as keeping the stored device.
    box->clear();
    if (names.isEmpty()) {
        box->addItem(placeholder, QVariant());
        box->setEnabled(false);
        return;
    }
    box->setEnabled(true);
    box->addItems(names);
    const int found = names.indexOf(stored); // exact and case-sensitive; the first of repeats
    // Example: a stored "B" among "A" and "B" selects index 1, and a stored name no longer present
    // selects the first device.
    box->setCurrentIndex(found >= 0 ? found : 0);
}

void SystemSetting::loadOptions()
{
    SystemInformation *settings = SystemInformation::instance();

    // The sliders show the devices' present volumes. They are filled without
    // reporting the change, so opening the dialog sets no volume; the
    // microphone is read on the scale its setter uses.
    {
        const QSignalBlocker speakerBlock(ui->horizontalSlider_speaker);
        const QSignalBlocker micBlock(ui->horizontalSlider_mic);
        ui->horizontalSlider_speaker->setValue(m_audio->speakerVolume());
        ui->horizontalSlider_mic->setValue(m_audio->micVolumeAsSet());
    }
    const QStringList speakers = m_audio->renderDeviceNames();
    const QStringList mics = m_audio->captureDeviceNames();
    fillDeviceBox(ui->comboBox_mic, mics, settings->MicDevice, QStringLiteral("当前没有麦克风设备"));
    fillDeviceBox(ui->comboBox_speaker, speakers, settings->SpeakerDevice, QStringLiteral("当前没有扬声器设备"));

    // Auto-login needs a remembered password; a stored auto-login stays
    // changeable so the user can switch it off.
    ui->checkBox_selfLogin->setEnabled(settings->RemerberPassword || settings->SelfLogin);
    ui->checkBox_selfStart->setChecked(settings->SelfStart);
    ui->checkBox_selfLogin->setChecked(settings->SelfLogin);
    ui->checkBox_pop->setChecked(settings->OnPop);
    if (settings->IsExit)
        ui->radioButton_exit->setChecked(true);
    else
        ui->radioButton_NoExit->setChecked(true);
    if (settings->UpadateWay)
        ui->radioButton_updateSelfInstall->setChecked(true);
    else
        ui->radioButton_NoUpdate->setChecked(true);

    ui->checkBox_MicSelfSounds->setChecked(settings->IsSelfSetMicVolume);
    // An automatic volume disables the manual slider, the same rule slot_SelfSetMicVolume applies
    // on a click.
    ui->horizontalSlider_mic->setEnabled(!settings->IsSelfSetMicVolume);
    ui->checkBox_SpeakSelfSounds->setChecked(settings->IsSelfSetSpeakerVolume);
    ui->horizontalSlider_speaker->setEnabled(!settings->IsSelfSetSpeakerVolume);

    ui->lineEdit_saveAddress->setText(settings->RecordingSavePath);
}

// ---- navigation

void SystemSetting::scrollToPage(QWidget *page)
{
    // Puts the page's top kPageOffset pixels below the area's top; a page at y 500 scrolls to 462.
    // QScrollBar clamps the value, so a page near the end scrolls only as far as the range allows.
    ui->scrollArea->verticalScrollBar()->setValue(page->y() - kPageOffset);
}

void SystemSetting::slot_WidgetLoginShow()
{
    scrollToPage(ui->widget_login);
}

void SystemSetting::slot_WidgetMainShow()
{
    scrollToPage(ui->widget_mainFormSetting);
}

void SystemSetting::slot_widgetSoundShow()
{
    scrollToPage(ui->widget_sounds);
}

void SystemSetting::slot_widgetDocumentShow()
{
    scrollToPage(ui->widget_document);
}

void SystemSetting::slot_widgetUpdateShow()
{
    scrollToPage(ui->widget_update);
}

// A scroll bar does not signal a value it already has, so the mirror and
// the area's own bar never loop.
void SystemSetting::slot_setValue(int value)
{
    ui->verticalScrollBar->setValue(value);
}

void SystemSetting::slot_setRang(int min, int max)
{
    // The page step is copied as well so the mirror's handle has the same size as the area's.
    ui->verticalScrollBar->setPageStep(ui->scrollArea->verticalScrollBar()->pageStep());
    ui->verticalScrollBar->setRange(min, max);
}

void SystemSetting::slot_setVerValue(int value)
{
    ui->scrollArea->verticalScrollBar()->setValue(value);
}

// ---- close

void SystemSetting::slot_close()
{
    // Running device tests stop before anything is saved.
    m_audio->micTestStop();
    m_audio->speakerTestStop();
    hide();

    SystemInformation *settings = SystemInformation::instance();
    const bool selfStart = ui->checkBox_selfStart->isChecked();
    // A failed autostart change is only logged, and the checkbox state is still stored.
    const bool done = qxos::Autostart::set(selfStart, QCoreApplication::applicationName(),
                                           QCoreApplication::applicationFilePath());
    if (!done)
        qWarning("start with the desktop session could not be %s", selfStart ? "set" : "cleared");
    settings->SelfStart = selfStart;
    settings->SelfLogin = ui->checkBox_selfLogin->isChecked();
    settings->OnPop = ui->checkBox_pop->isChecked();
    // Stored as not the no-exit radio, so a pair with neither radio checked counts as exit.
    settings->IsExit = !ui->radioButton_NoExit->isChecked();
    settings->UpadateWay = ui->radioButton_updateSelfInstall->isChecked();
    settings->IsSelfSetMicVolume = ui->checkBox_MicSelfSounds->isChecked();
    settings->IsSelfSetSpeakerVolume = ui->checkBox_SpeakSelfSounds->isChecked();

    // A disabled box shows only the no-device entry: the stored choice stays.
    if (ui->comboBox_mic->isEnabled())
        settings->MicDevice = ui->comboBox_mic->currentText();
    if (ui->comboBox_speaker->isEnabled())
        settings->SpeakerDevice = ui->comboBox_speaker->currentText();
    // The device lists are read again from the audio layer, not taken from the boxes.
    settings->SpeakerList = m_audio->renderDeviceNames();
    settings->VideoList = m_audio->videoDeviceNames();
    settings->RecordingSavePath = ui->lineEdit_saveAddress->text();
    // One save for everything above. The two automatic-volume checkboxes also save on their own
    // when clicked.
    settings->saveSettings();

    // Emitted after saving, with the pop option's state.
    emit signal_mainTop(ui->checkBox_pop->isChecked());
    close();
}

// ---- files

void SystemSetting::slot_selectDir()
{
    // The options travel as a plain int, so the same value suits the picker call and, converted
    // back, QFileDialog.
    const int options = int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    const QString caption = tr("Open Directory");
    const QString start = QDir::homePath();
    const QString dir = directoryPicker()
                            ? directoryPicker()(this, caption, start, options)
                            : QFileDialog::getExistingDirectory(this, caption, start, QFileDialog::Options(options));
    // A cancelled dialog returns an empty string, which leaves the path unchanged.
    if (!dir.isEmpty())
        ui->lineEdit_saveAddress->setText(dir);
}

void SystemSetting::slot_openFile()
{
    // Only a folder goes to the desktop's handler: a file there could be a
    // program or a launcher that the handler would start.
    const QFileInfo info(ui->lineEdit_saveAddress->text());
    if (ui->lineEdit_saveAddress->text().isEmpty() || !info.isDir())
        return;
    // An absolute path is used, so a relative entry resolves against the current directory before
    // it becomes a URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void SystemSetting::slot_changeThemeColor(QString str)
{
    ui->widget_top->setStyleSheet(
        QStringLiteral("QWidget#widget_top{background:%1;border-top-left-radius:4px;border-top-right-radius:4px;}")
            .arg(str));
}

// ---- sound page

void SystemSetting::slot_micVolumeChanged(int volume)
{
    m_audio->setMicVolume(volume);
}

void SystemSetting::slot_speakerVolumeChanged(int volume)
{
    m_audio->setSpeakerVolume(volume);
}

void SystemSetting::slot_SelfSetMicVolume()
{
    // Checked means automatic volume: the slider is disabled and the choice is stored and saved
    // immediately, unlike the options that wait for close.
    const bool automatic = ui->checkBox_MicSelfSounds->isChecked();
    ui->horizontalSlider_mic->setEnabled(!automatic);
    SystemInformation::instance()->IsSelfSetMicVolume = automatic;
    SystemInformation::instance()->saveSettings();
}

void SystemSetting::slot_SelfSetSpeakerVolume()
{
    const bool automatic = ui->checkBox_SpeakSelfSounds->isChecked();
    ui->horizontalSlider_speaker->setEnabled(!automatic);
    SystemInformation::instance()->IsSelfSetSpeakerVolume = automatic;
    SystemInformation::instance()->saveSettings();
}

void SystemSetting::slot_micTest()
{
    // A box without a current item reports -1, and qMax turns that into 0, the first device.
    m_audio->micTestStart(qMax(0, ui->comboBox_mic->currentIndex()));
}

void SystemSetting::slot_speackerTest()
{
    m_audio->speakerTestStart(qMax(0, ui->comboBox_speaker->currentIndex()));
}

SystemSetting::LevelView SystemSetting::levelView(int level, int volume)
{
    return soundLevelView(level, volume);
}

QString SystemSetting::levelStyleSheet(int deviceType, double stop1, double stop2)
{
    // Any type other than kMicrophone gets the speaker sheet.
    const QString sheet = QLatin1String(deviceType == kMicrophone ? kMicLevelSheet : kSpeakerLevelSheet);
    // Stops are written with up to 6 significant digits: 0.4 gives "0.4" and 1/3 gives "0.333333".
    return sheet.arg(QString::number(stop1, 'g', 6), QString::number(stop2, 'g', 6));
}

void SystemSetting::showLevel(QSlider *slider, SoundsTestShow *meter, int deviceType, Shown &shown, int level,
                              int volume)
{
    const LevelView view = levelView(level, volume);
    // About 43 levels a second arrive per device: re-style the slider only
    // when its fill moves by a pixel, repaint the meter only when a square
    // changes.
    const int fillStep = int(std::lround(view.stop1 * qMax(1, slider->width())));
    if (fillStep != shown.fillStep) {
        shown.fillStep = fillStep;
        slider->setStyleSheet(levelStyleSheet(deviceType, view.stop1, view.stop2));
        slider->update();
    }
    if (view.meter != shown.meter) {
        shown.meter = view.meter;
        meter->setValue(view.meter);
        meter->update();
    }
}

void SystemSetting::slot_volumeLevel(int devieceType, int soundLevel)
{
    // The volume passed is the device's present one, read at each report, so the drawn level
    // follows volume changes.
    if (devieceType == kMicrophone)
        showLevel(ui->horizontalSlider_mic, ui->widget_Microphone, kMicrophone, m_micShown, soundLevel,
                  m_audio->micVolume());
    else if (devieceType == kSpeaker)
        showLevel(ui->horizontalSlider_speaker, ui->widget_Speaker, kSpeaker, m_speakerShown, soundLevel,
                  m_audio->speakerVolume());
}

void SystemSetting::slot_MicChanged(int)
{
    // The new index counts from the next test; the name is stored at close.
}

void SystemSetting::slot_SpeakChanged(int) {}

void SystemSetting::slot_updataAudioDeviceList(unsigned int deviceType, QStringList deviceList)
{
    // Only the two known device codes select a box; any other code is ignored.
    QComboBox *box = deviceType == unsigned(kSpeaker) ? ui->comboBox_speaker
                     : deviceType == unsigned(kMicrophone) ? ui->comboBox_mic
                                                           : nullptr;
    if (!box)
        return;
    // Replaces the items wholesale, and QComboBox then selects the first item of a non-empty list.
    box->clear();
    box->addItems(deviceList);
}

void SystemSetting::slot_slot_MicTimerOut()
{
    // The timer is checked before use, and the test stops either way.
    if (m_micTimer)
        m_micTimer->stop();
    m_audio->micTestStop();
}

void SystemSetting::slot_slot_SpeakTimerOut()
{
    if (m_speakTimer)
        m_speakTimer->stop();
    m_audio->speakerTestStop();
}
