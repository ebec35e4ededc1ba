/*
 * Runs the three device tests and saves the chosen devices. The constructor wires four button
 * groups, by id, to the tab slot and the three per-device operate slots. It fills the device boxes
 * from m_audio, and connects the sliders and boxes only after that fill. A start button resets a
 * tick counter and starts that device's timer and test. An answer button, the seventh tick or, for
 * the camera, the load result then picks the passed or failed page and stops the timer. Levels
 * from m_audio reach showLevel, which caches what it last drew in a Shown. slot_close saves the
 * choices, and closeEvent stops everything.
 */
#include "ClassroomDialog/AudioVideoSettingTest.h"
#include "ui_AudioVideoSettingTest.h"

#include <cmath>

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QSignalBlocker>
#include <QTimer>

#include "AudioVideoFunction/VideoFunction.h"
#include "CustomControls/NoFocusDelegate.h"
#include "CustomControls/SoundsTestShow.h"
#include "CustomControls/Theme.h"
#include "CustomControls/myVideoAudioLable.h"
#include "UiShared/SoundLevel.h"
#include "UiShared/SystemSettingAudio.h"
#include "InformationHanding/SystemInformation.h"

namespace {

// Device type codes as they arrive in deviceType from signal_volumeLevel and
// signal_mediaDeviceChange; both slots ignore any other code.
constexpr int kCamera = 2;
constexpr int kMicrophone = 3;
constexpr int kSpeaker = 4;
// kLastTick is the tick at which an unanswered test counts as failed, about seven seconds after
// the start at the default 1000 ms tick; kFullStatus is the status a passed test shows.
constexpr int kLastTick = 7;
constexpr int kFullStatus = 7;

// Test pages.
constexpr int kIdle = 0;
constexpr int kRunning = 1;
constexpr int kPassed = 2;
constexpr int kFailed = 3;

// Shared by every instance; a timer reads it only when a test starts, so a change leaves running
// timers at their old interval.
int s_tickMs = 1000;

// Shown as the only entry of an empty box; its item has no data, which chosenName relies on.
const char kNoMicrophone[] = "当前没有麦克风设备";
const char kNoCamera[] = "当前没有摄像头设备";

// The level style sheets: %1 is where the light fill ends, %2 where the pale
// one starts. The two differ only in the sub-page rule's ending.
#define QX_LEVEL_SHEET(SUBPAGE_END)                                                                                    \
    "QSlider::groove:horizontal {background:transparent;height:6px;border-radius:3px;}\t\t"                            \
    "QSlider::sub-page:horizontal{background:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 #00b6f8,\t\t"  \
    "stop:%1 #00b6f8, stop:%2 #75d6ff, stop:1 #75d6ff)" SUBPAGE_END "border:none;height: 6px;border-radius:3px;}\t\t"  \
    "QSlider::add-page:horizontal{background:#c0c1c0;border:none;height:6px;border-radius:3px;}\t\t"                   \
    "QSlider::handle:horizontal{background: qradialgradient(spread:pad, cx:0.5, cy:0.5,radius:0.5, fx:0.5, fy:0.5,\t\t" \
    "stop:0.8 rgba(255, 255, 255, 255), stop:0.9 #00b6f8);height:12px;width:12px;margin-top:-3px;margin-bottom:-3px;"  \
    "border-radius:6px;}\t\t"                                                                                          \
    "QSlider::handle:horizontal:hover{background: qradialgradient(spread:pad,cx:0.5, cy:0.5, radius:0.5, fx:0.5, "     \
    "fy:0.5,\t\tstop : 0.8 rgba(255, 255, 255, 255), stop : 0.9 #00b6f8);height: 12px;width:12px;margin-top:-3px;"     \
    "margin-bottom:-3px;border-radius:6px;}\t\t"                                                                       \
    "QSlider::sub-page:horizontal:disabled{background: #e5e7e5;border:none;height:6px;border-radius:3px;}\t\t"         \
    "QSlider::add-page:horizontal:disabled{background: #b1eacd;border:none;height:6px;border-radius:3px;}\t\t"         \
    "QSlider::handle:horizontal:disabled{background: qradialgradient(spread:pad, cx:0.5,cy:0.5, adius:0.5,fx:0.5,"     \
    "fy:0.5,\t\tstop:0.8 rgba(255, 255, 255, 255), stop : 0.9 #b2e9cd);height: 12px;width:12px;margin-top:-3px;"      \
    "margin-bottom:-3px;border-radius:6px;}"

// showLevel fills %1 and %2 with two .arg calls, using the gradient stops from soundLevelView.
const char kMicLevelSheet[] = QX_LEVEL_SHEET(";;");
const char kSpeakerLevelSheet[] = QX_LEVEL_SHEET(";");
#undef QX_LEVEL_SHEET

// The badge is a disabled, unchecked box, so only the unchecked-disabled image shows on it.
const char kBadgeSheet[] =
    "QCheckBox::indicator{width:18px;height:18px;}"
    "QCheckBox::indicator:unchecked:disabled{image:url(:/OverallControl/Resources/OverallControl/Caveat.png);}"
    "QCheckBox::indicator:checked:disabled{image:url(:/OverallControl/Resources/OverallControl/Correct.png);}";

} // namespace

void AudioVideoSettingTest::setTickInterval(int ms)
{
    // A zero or negative interval falls back to 1000: setTickInterval(0) gives 1000,
    // setTickInterval(50) gives 50.
    s_tickMs = ms > 0 ? ms : 1000;
}

int AudioVideoSettingTest::tickInterval()
{
    return s_tickMs;
}

AudioVideoSettingTest::AudioVideoSettingTest(QWidget *parent)
    : BaseDialog(parent), ui(new Ui::AudioVideoSettingTest), m_audio(SystemSettingAudio::instance())
{
    // 1. The form.
    ui->setupUi(this);
    // 2. The microphone tab shows first.
    ui->toolButton_Mic->setChecked(true);
    // 3. Plain drop-down entries.
    ui->comboBox_Mic->view()->setItemDelegate(new NoFocusDelegate(this, false, false));
    ui->comboBox_Spaeak->view()->setItemDelegate(new NoFocusDelegate(this, false, false));
    ui->comboBox_video->view()->setItemDelegate(new NoFocusDelegate(this, false, false));
    // 4. The state pictures: the device, and the device ticked off at 7.
    ui->label_Mic->setPixmaps(QPixmap(QStringLiteral(":/AudioVideo/Resources/AudioVideo/test_microphone_N_.png")),
                              QPixmap(QStringLiteral(":/AudioVideo/Resources/AudioVideo/test_microphone_Y_.png")));
    ui->label_Speaker->setPixmaps(QPixmap(QStringLiteral(":/AudioVideo/Resources/AudioVideo/test_voice_N_.png")),
                                  QPixmap(QStringLiteral(":/AudioVideo/Resources/AudioVideo/test_voice_Y_.png")));
    ui->label_video->setPixmaps(QPixmap(QStringLiteral(":/AudioVideo/Resources/AudioVideo/test_video_N_.png")),
                                QPixmap(QStringLiteral(":/AudioVideo/Resources/AudioVideo/test_video_Y_.png")));

    // 5. The button groups.
    micButtonGroup = new QButtonGroup(this);
    // Ids 0 to 2 are the start and two retry buttons; id 3 (pushButton_haveSounds) answers passed
    // and id 4 (pushButton_NoSounds) failed, exactly the cases slot_MicOperate switches on.
    micButtonGroup->addButton(ui->pushButton_MicTest, 0);
    micButtonGroup->addButton(ui->pushButton_MicReTest, 1);
    micButtonGroup->addButton(ui->pushButton_MicReTest1, 2);
    micButtonGroup->addButton(ui->pushButton_haveSounds, 3);
    micButtonGroup->addButton(ui->pushButton_NoSounds, 4);
    connect(micButtonGroup, &QButtonGroup::idClicked, this,
            &AudioVideoSettingTest::slot_MicOperate);
    speakerButtonGroup = new QButtonGroup(this);
    // The same id layout as the microphone: 0 to 2 start, 3 marks passed, 4 failed.
    speakerButtonGroup->addButton(ui->pushButton_SpeakTest, 0);
    speakerButtonGroup->addButton(ui->pushButton_SpeakerReTest, 1);
    speakerButtonGroup->addButton(ui->pushButton_SpeakerTest1, 2);
    speakerButtonGroup->addButton(ui->pushButton_HaveSpeakerSounds, 3);
    speakerButtonGroup->addButton(ui->pushButton_NoSpeakerSounds, 4);
    connect(speakerButtonGroup, &QButtonGroup::idClicked, this,
            &AudioVideoSettingTest::slot_SpeakerOperate);
    videoButtonGroup = new QButtonGroup(this);
    // Camera ids 0 and 2 start the preview; 1 and 3 stop it and go back to the idle page.
    videoButtonGroup->addButton(ui->pushButton_videoTest, 0);
    videoButtonGroup->addButton(ui->pushButton_videoTest1, 1);
    videoButtonGroup->addButton(ui->pushButton_videoTest2, 2);
    videoButtonGroup->addButton(ui->pushButton_closeVideoTest, 3);
    connect(videoButtonGroup, &QButtonGroup::idClicked, this,
            &AudioVideoSettingTest::slot_VideoOperate);
    tabButtonGroup = new QButtonGroup(this);
    // Each tab id equals the page index of stackedWidget_total that slot_TabOperate shows.
    tabButtonGroup->addButton(ui->toolButton_Mic, 0);
    tabButtonGroup->addButton(ui->toolButton_speaker, 1);
    tabButtonGroup->addButton(ui->toolButton_video, 2);
    connect(tabButtonGroup, &QButtonGroup::idClicked, this,
            &AudioVideoSettingTest::slot_TabOperate);

    // 6. Devices and volumes.
    initDeviceLists();
    // 7.
    connect(ui->horizontalSlider_Mic, &QSlider::valueChanged, this, &AudioVideoSettingTest::slot_micVolumeChanged);
    // Connected after initDeviceLists, so the sliders' initial values never reach setMicVolume or
    // setSpeakerVolume.
    connect(ui->horizontalSlider_Speaker, &QSlider::valueChanged, this,
            &AudioVideoSettingTest::slot_speakerVolumeChanged);
    // 8. Levels come from the audio threads; device changes are posted by
    // the enumerator, and queued here as well so that a change seen inside
    // one of this dialog's own calls is handled after that call.
    connect(m_audio, &SystemSettingAudio::signal_volumeLevel, this, &AudioVideoSettingTest::slot_volumeLevel);
    connect(m_audio, &SystemSettingAudio::signal_mediaDeviceChange, this,
            &AudioVideoSettingTest::slot_updataAudioDeviceList, Qt::QueuedConnection);
    // 9. The level display's divisors, on the engine's own scale. The
    // sliders already show the volumes (filled without reporting them).
    micVolumeAtOpen = m_audio->micVolume();
    // Read once: later slider moves change the device volumes but not these values, which
    // slot_volumeLevel keeps passing to the level display.
    speakerVolumeAtOpen = m_audio->speakerVolume();
    // 10.
    connect(ui->comboBox_Mic, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AudioVideoSettingTest::slot_MicChanged);
    // The boxes are connected only after initDeviceLists has made a device current, so opening the
    // dialog does not start a microphone test through slot_MicChanged.
    connect(ui->comboBox_Spaeak, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AudioVideoSettingTest::slot_SpeakChanged);
    connect(ui->comboBox_video, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AudioVideoSettingTest::slot_VideoChanged);
    // 11. The microphone options are not offered.
    ui->checkBox_IncreaseMic->hide();
    ui->checkBox_ReductionEcho->hide();
    ui->checkBox_ReductionNoise->hide();
    // 12. The test timers.
    micTimer = new QTimer(this);
    micTimer->setObjectName(QStringLiteral("micTimer"));
    speakerTimer = new QTimer(this);
    speakerTimer->setObjectName(QStringLiteral("speakerTimer"));
    videoTimer = new QTimer(this);
    videoTimer->setObjectName(QStringLiteral("videoTimer"));
    micTicks = speakerTicks = videoTicks = 0;
    connect(micTimer, &QTimer::timeout, this, &AudioVideoSettingTest::slot_MicTimerOut);
    connect(speakerTimer, &QTimer::timeout, this, &AudioVideoSettingTest::slot_SpeakTimerOut);
    connect(videoTimer, &QTimer::timeout, this, &AudioVideoSettingTest::slot_VideTimerOut);
    // 13.
    connect(ui->pushButton_min, &QPushButton::clicked, this, &QWidget::showMinimized);
    // Only this button saves the choices; slot_close ends in close(), so closeEvent still runs
    // after the save.
    connect(ui->pushButton_close, &QPushButton::clicked, this, &AudioVideoSettingTest::slot_close);
    // 14.
    micBadge = speakerBadge = videoBadge = nullptr;
    // 15.
    changeThemeColor(currentThemeColor());
}

// Defined here, where ui_AudioVideoSettingTest.h is included, because the unique_ptr needs the
// complete Ui type to delete it.
AudioVideoSettingTest::~AudioVideoSettingTest() = default;

void AudioVideoSettingTest::changeThemeColor(const QString &color)
{
    // Called from the constructor; only the title bar and the main widget take the theme colour.
    ui->widget_top->setStyleSheet(
        QStringLiteral("QWidget#widget_top{background:%1;border-top-left-radius:2px;border-top-right-radius:2px;}")
            .arg(color));
    ui->widget->setStyleSheet(QStringLiteral("QWidget#widget{background:%1;}").arg(color));
}

// ---- devices

void AudioVideoSettingTest::fillDeviceBox(QComboBox *box, QSlider *slider, const QStringList &names,
                                          const QString &wanted, const QString &placeholder)
{
    // clear() also moves the current index, which is why callers either block the box's signals or
    // fill it before it is connected.
    box->clear();
    const bool any = !names.isEmpty();
    box->setEnabled(any);
    if (slider)
        slider->setEnabled(any);
    if (!any) {
        // The placeholder carries no item data, which tells it from a name.
        box->addItem(placeholder, QVariant());
        return;
    }
    // Each real entry stores its name as item data, so a valid currentData marks a real device.
    for (const QString &name : names)
        box->addItem(name, name);
    // With names {A, B, A}: wanted A gives index 0, wanted B gives 1, and wanted C or an empty
    // string gives 0.
    const int found = names.indexOf(wanted); // exact and case-sensitive; the first of repeats
    box->setCurrentIndex(found >= 0 ? found : 0);
}

QString AudioVideoSettingTest::chosenName(const QComboBox *box, const QString &fallback)
{
    // For a real entry this is its text; for the placeholder it is the fallback, so slot_close,
    // passing the saved name, keeps that name for an empty box.
    return box->currentData().isValid() ? box->currentText() : fallback;
}

void AudioVideoSettingTest::initDeviceLists()
{
    // Every test starts on its idle page and the total stack on the microphone tab, matching
    // toolButton_Mic being checked in the constructor.
    ui->stackedWidget_total->setCurrentIndex(0);
    ui->stackedWidget_Mic->setCurrentIndex(kIdle);
    ui->stackedWidget_speaker->setCurrentIndex(kIdle);
    ui->stackedWidget_video->setCurrentIndex(kIdle);

    // Filling the sliders must not write the volumes back: the microphone
    // is read on its setter's scale, a speaker at 100 shows as 99 without
    // being set to it.
    {
        const QSignalBlocker speakerBlock(ui->horizontalSlider_Speaker);
        const QSignalBlocker micBlock(ui->horizontalSlider_Mic);
        ui->horizontalSlider_Speaker->setValue(m_audio->speakerVolume());
        ui->horizontalSlider_Mic->setValue(m_audio->micVolumeAsSet());
    }

    // The saved device names pick which entry is current; a saved name that is no longer listed
    // falls back to the first device.
    const SystemInformation *settings = SystemInformation::instance();
    const QString noMic = QString::fromUtf8(kNoMicrophone);
    fillDeviceBox(ui->comboBox_Mic, ui->horizontalSlider_Mic, m_audio->captureDeviceNames(), settings->MicDevice,
                  noMic);
    fillDeviceBox(ui->comboBox_Spaeak, ui->horizontalSlider_Speaker, m_audio->renderDeviceNames(),
                  settings->SpeakerDevice, noMic);
    fillDeviceBox(ui->comboBox_video, nullptr, m_audio->videoDeviceNames(), settings->currentVideoDevice,
                  QString::fromUtf8(kNoCamera));
}

void AudioVideoSettingTest::slot_updataAudioDeviceList(unsigned int deviceType, QStringList deviceList)
{
    QComboBox *box = nullptr;
    QSlider *slider = nullptr;
    QString placeholder = QString::fromUtf8(kNoMicrophone);
    // The constants are cast because the signal carries the type as unsigned.
    if (deviceType == unsigned(kSpeaker)) {
        box = ui->comboBox_Spaeak;
        slider = ui->horizontalSlider_Speaker;
    } else if (deviceType == unsigned(kMicrophone)) {
        box = ui->comboBox_Mic;
        slider = ui->horizontalSlider_Mic;
    } else if (deviceType == unsigned(kCamera)) {
        box = ui->comboBox_video;
        placeholder = QString::fromUtf8(kNoCamera);
    } else {
        return;
    }
    // Refilled without reporting the index change: a refill is no choice of
    // the user's, and it may come from inside another device's test start.
    const QString previous = chosenName(box, QString());
    {
        const QSignalBlocker block(box);
        fillDeviceBox(box, slider, deviceList, previous, placeholder);
    }
    // A running microphone test goes on with the device now current.
    if (box == ui->comboBox_Mic && ui->stackedWidget_Mic->currentIndex() == kRunning)
        m_audio->micTestStart(ui->comboBox_Mic->currentIndex());
}

void AudioVideoSettingTest::slot_MicChanged(int)
{
    // The new microphone plays back at once, whatever the test shows.
    m_audio->micTestStart(ui->comboBox_Mic->currentIndex());
}

void AudioVideoSettingTest::slot_SpeakChanged(int)
{
    // Takes effect at the next speaker test.
}

void AudioVideoSettingTest::slot_VideoChanged(int)
{
    // Takes effect at the next camera test.
}

void AudioVideoSettingTest::slot_micVolumeChanged(int volume)
{
    // Called on every value change, during a drag as well; the dialog keeps no copy of the volume.
    m_audio->setMicVolume(volume);
}

void AudioVideoSettingTest::slot_speakerVolumeChanged(int volume)
{
    m_audio->setSpeakerVolume(volume);
}

// ---- tabs and tests

void AudioVideoSettingTest::showStatus(myVideoAudioLable *label, int status)
{
    // repaint draws at once instead of queueing, so the seventh tick's status is painted before
    // the same call resets it to 0.
    label->setStatus(status);
    label->repaint();
}

void AudioVideoSettingTest::slot_TabOperate(int id)
{
    // Ids outside the three tabs are ignored; the checked states are set here so they match the
    // page shown.
    if (id < 0 || id > 2)
        return;
    ui->toolButton_Mic->setChecked(id == 0);
    ui->toolButton_speaker->setChecked(id == 1);
    ui->toolButton_video->setChecked(id == 2);
    ui->stackedWidget_total->setCurrentIndex(id);
}

void AudioVideoSettingTest::slot_MicOperate(int id)
{
    switch (id) {
    case 0:
    case 1:
    case 2:
        // Any of the three start buttons restarts from tick 0, and start() restarts a running
        // timer, so a retry during a test gets a full seven ticks again.
        micTicks = 0;
        micTimer->start(s_tickMs);
        showStatus(ui->label_Mic, 0);
        m_audio->micTestStart(ui->comboBox_Mic->currentIndex());
        ui->stackedWidget_Mic->setCurrentIndex(kRunning);
        break;
    case 3:
    case 4:
        // Id 3 shows the passed page with full status, id 4 the failed page with status 0; both
        // then end the test the same way.
        ui->stackedWidget_Mic->setCurrentIndex(id == 3 ? kPassed : kFailed);
        micTicks = 0;
        showStatus(ui->label_Mic, id == 3 ? kFullStatus : 0);
        micTimer->stop();
        m_audio->micTestStop();
        break;
    default:
        break;
    }
}

void AudioVideoSettingTest::slot_MicTimerOut()
{
    // Each tick advances the status picture by one; ticks 1 to 6 only show progress.
    ++micTicks;
    showStatus(ui->label_Mic, micTicks);
    if (micTicks < kLastTick)
        return;
    // Reaching kLastTick without an answer ends the test as failed, in the same way the not-heard
    // button would.
    micTicks = 0;
    showStatus(ui->label_Mic, 0);
    ui->stackedWidget_Mic->setCurrentIndex(kFailed);
    micTimer->stop();
    m_audio->micTestStop();
    // Seen from another tab, the failure is flagged on the microphone tab.
    if (ui->stackedWidget_total->currentIndex() == 0)
        return;
    // Deleting the previous badge first keeps a single badge on the button after repeated
    // failures; deleting nullptr the first time does nothing.
    delete micBadge;
    micBadge = new QCheckBox(ui->toolButton_Mic);
    micBadge->setGeometry(58, 10, 18, 18);
    micBadge->setChecked(false);
    micBadge->setEnabled(false);
    micBadge->setStyleSheet(QLatin1String(kBadgeSheet));
    micBadge->show();
}

void AudioVideoSettingTest::slot_SpeakerOperate(int id)
{
    switch (id) {
    case 0:
    case 1:
    case 2:
        speakerTicks = 0;
        // As with the microphone, a restart resets the count and restarts the timer.
        speakerTimer->start(s_tickMs);
        showStatus(ui->label_Speaker, 0);
        m_audio->speakerTestStart(ui->comboBox_Spaeak->currentIndex());
        ui->stackedWidget_speaker->setCurrentIndex(kRunning);
        break;
    case 3:
    case 4:
        speakerTicks = 0;
        ui->stackedWidget_speaker->setCurrentIndex(id == 3 ? kPassed : kFailed);
        showStatus(ui->label_Speaker, id == 3 ? kFullStatus : 0);
        speakerTimer->stop();
        m_audio->speakerTestStop();
        break;
    default:
        break;
    }
}

void AudioVideoSettingTest::slot_SpeakTimerOut()
{
    ++speakerTicks;
    showStatus(ui->label_Speaker, speakerTicks);
    if (speakerTicks < kLastTick)
        return;
    // The speaker timing out ends like the failed answer, but puts no badge on its tab.
    speakerTicks = 0;
    showStatus(ui->label_Speaker, 0);
    speakerTimer->stop();
    m_audio->speakerTestStop();
    ui->stackedWidget_speaker->setCurrentIndex(kFailed);
}

void AudioVideoSettingTest::slot_VideoOperate(int id)
{
    VideoFunction *camera = VideoFunction::Instance();
    switch (id) {
    case 0:
    case 2:
        // The camera has no answer buttons; its result comes through slot_CameraLoadScuess, or the
        // seventh tick fails it.
        videoTicks = 0;
        videoTimer->start(s_tickMs);
        showStatus(ui->label_video, 0);
        ui->stackedWidget_video->setCurrentIndex(kRunning);
        // One connection however often the test is started; the result
        // arrives before cameraTestStart returns.
        connect(camera, &VideoFunction::signal_CameraLoadScuess, this, &AudioVideoSettingTest::slot_CameraLoadScuess,
                Qt::UniqueConnection);
        camera->cameraTestStart(ui->widget_cameraShow, ui->comboBox_video->currentIndex());
        break;
    case 1:
    case 3:
        videoTicks = 0;
        // A stop returns to the idle page rather than a result page, and leaves the load
        // connection in place.
        camera->cameraTestStop();
        ui->stackedWidget_video->setCurrentIndex(kIdle);
        showStatus(ui->label_video, 0);
        videoTimer->stop();
        break;
    default:
        break;
    }
}

void AudioVideoSettingTest::slot_CameraLoadScuess(bool ok)
{
    // The timer is stopped here, so a result that comes in time is never overwritten by the
    // seventh tick's failure.
    ui->stackedWidget_video->setCurrentIndex(ok ? kPassed : kFailed);
    showStatus(ui->label_video, ok ? kFullStatus : 0);
    videoTimer->stop();
    videoTicks = 0;
    // A camera that failed to open is not left in its test.
    if (!ok)
        VideoFunction::Instance()->cameraTestStop();
}

void AudioVideoSettingTest::slot_VideTimerOut()
{
    ++videoTicks;
    showStatus(ui->label_video, videoTicks);
    if (videoTicks < kLastTick)
        return;
    // On the seventh tick without a result the test fails, and the result signal is disconnected
    // so a later load result cannot switch the page to passed; the next start connects it again.
    ui->stackedWidget_video->setCurrentIndex(kFailed);
    disconnect(VideoFunction::Instance(), &VideoFunction::signal_CameraLoadScuess, this,
               &AudioVideoSettingTest::slot_CameraLoadScuess);
    videoTicks = 0;
    videoTimer->stop();
    showStatus(ui->label_video, 0);
}

// ---- levels

void AudioVideoSettingTest::showLevel(QSlider *slider, SoundsTestShow *meter, int deviceType, Shown &shown,
                                      int level, int volume)
{
    // soundLevelView turns the raw level and the opening volume into the two gradient stops and
    // the meter value.
    const SoundLevelView view = soundLevelView(level, volume);
    // About 43 levels a second arrive per device: re-style the slider only
    // when its fill moves by a pixel, repaint the meter only when a square
    // changes.
    const int fillStep = int(std::lround(view.stop1 * qMax(1, slider->width())));
    // Shown starts at -1, so the first level for each device always draws.
    if (fillStep != shown.fillStep) {
        shown.fillStep = fillStep;
        const QString sheet = QLatin1String(deviceType == kMicrophone ? kMicLevelSheet : kSpeakerLevelSheet);
        slider->setStyleSheet(sheet.arg(view.stop1).arg(view.stop2));
        slider->update();
    }
    if (view.meter != shown.meter) {
        shown.meter = view.meter;
        meter->setValue(view.meter);
        meter->update();
    }
}

void AudioVideoSettingTest::slot_volumeLevel(int deviceType, int level)
{
    // Camera and other codes are ignored; each audio device has its own Shown, so the two caches
    // never mix.
    if (deviceType == kMicrophone)
        showLevel(ui->horizontalSlider_Mic, ui->widget_MicVol, kMicrophone, m_micShown, level, micVolumeAtOpen);
    else if (deviceType == kSpeaker)
        showLevel(ui->horizontalSlider_Speaker, ui->widget_speakerVol, kSpeaker, m_speakerShown, level,
                  speakerVolumeAtOpen);
}

// ---- closing

void AudioVideoSettingTest::slot_close()
{
    hide();
    SystemInformation *settings = SystemInformation::instance();
    // A box showing its placeholder keeps the name saved before.
    settings->MicDevice = chosenName(ui->comboBox_Mic, settings->MicDevice);
    settings->SpeakerDevice = chosenName(ui->comboBox_Spaeak, settings->SpeakerDevice);
    settings->currentVideoDevice = chosenName(ui->comboBox_video, settings->currentVideoDevice);
    // The lists are saved as m_audio enumerates them now, not as the boxes show them, so an empty
    // list is saved empty rather than as the placeholder.
    settings->SpeakerList = m_audio->renderDeviceNames();
    settings->VideoList = m_audio->videoDeviceNames();
    settings->MicrophoneList = m_audio->captureDeviceNames();
    // Saved before close(), so closeEvent's signal_close comes after the settings are stored.
    settings->saveSettings();
    close();
}

void AudioVideoSettingTest::stopTimers()
{
    micTimer->stop();
    speakerTimer->stop();
    videoTimer->stop();
    // The counters go back to 0, so no test keeps a partial count.
    micTicks = speakerTicks = videoTicks = 0;
}

void AudioVideoSettingTest::closeEvent(QCloseEvent *event)
{
    // Each stop is called whether or not its test is running.
    m_audio->micTestStop();
    m_audio->speakerTestStop();
    VideoFunction::Instance()->cameraTestStop();
    // No test may end later on the hidden dialog: its last tick would stop
    // a test another window has started meanwhile.
    stopTimers();
    // Emitted only after all tests and timers have stopped; the event is then accepted so the
    // close goes ahead.
    emit signal_close();
    event->accept();
}
