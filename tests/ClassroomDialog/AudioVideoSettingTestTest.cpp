/*
 * Drives the audio and video setting dialog through its widgets, against a fake sound engine, a
 * fake camera backend under the real camera object, and a camera that never answers. Two plain
 * tests check the generated form on its own. The rest use the DeviceTest fixture: its open()
 * builds and shows a fresh dialog, then clears the engine's call log so each check counts only the
 * calls that follow. The dialog's tick interval is a static shared by every dialog, so SetUp
 * shortens it to make time-outs quick and TearDown restores it, while single tests raise it again
 * where a time-out must not intrude. Widgets are found by object name, so renaming one in the form
 * breaks these lookups.
 */
#include <algorithm>
#include <climits>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "AudioVideoFunction/VideoFunction.h"
#include "ClassroomDialog/AudioVideoSettingTest.h"
#include "CustomControls/SoundsTestShow.h"
#include "CustomControls/Theme.h"
#include "CustomControls/myVideoAudioLable.h"
#include "InformationHanding/SystemInformation.h"
#include "SystemSettingTestSupport.h"
#include "support/GrabProbe.h"
#include "support/QxTestEnv.h"
#include "platform/camera/fake/FakeCameraBackend.h"
#include "ui_AudioVideoSettingTest.h"

using qxcamera::FakeCameraBackend;

namespace {

// The interval the fixture sets on the dialog; every wait and deadline here is counted in these
// ticks.
constexpr int kTickMs = 10;
// A device test fails at its seventh tick. The ticks are precise timers at
// this interval, which never fire early: the time-out is never seen sooner.
constexpr int kTimeoutMs = 7 * kTickMs;

// A camera that never answers a test start.
class SilentCamera : public VideoFunction
{
public:
    // Only records the index it was asked for and never emits a load result, so a test started on
    // it can end only by the dialog's own time-out.
    void cameraTestStart(QWidget *, int index) override { calls << QStringLiteral("start %1").arg(index); }
    void cameraTestStop() override { calls << QStringLiteral("stop"); }
    // Read by tests to see which starts and stops reached this camera, in order.
    QStringList calls;
};

// The fake sound engine with three devices of each kind, the real camera
// object over two synthetic cameras, and a short tick.
class DeviceTest : public SystemSettingFixture
{
protected:
    // Lists three microphones, two speakers and two cameras in the engine, with volumes of 60 and
    // 80.
    void SetUp() override
    {
        SystemSettingFixture::SetUp();
        m_audio->mics = QStringList{QStringLiteral("Mic A"), QStringLiteral("Mic B"), QStringLiteral("Mic C")};
        m_audio->speakers = QStringList{QStringLiteral("Out A"), QStringLiteral("Out B")};
        m_audio->cameras = QStringList{QStringLiteral("Cam A"), QStringLiteral("Cam B")};
        m_audio->mic = 60;
        m_audio->speaker = 80;
        // Both synthetic cameras offer one 160 by 120 size; the second is a copy of the first with
        // only its path and name changed.
        FakeCameraBackend::Camera a;
        a.info = {"/dev/video0", "Cam A"};
        a.sizes = {{160, 120}};
        a.defaultSize = {160, 120};
        FakeCameraBackend::Camera b = a;
        b.info = {"/dev/video1", "Cam B"};
        backend.setCameras({a, b});
        // The backend is installed before the camera lists are registered and the camera object is
        // built, so both see the two synthetic cameras.
        qxcamera::CameraBackend::setInstance(&backend);
        VideoFunction::registerCameraLists();
        camera = std::make_unique<VideoFunction>();
        // The dialog reaches the camera through this instance, which some tests swap for a
        // SilentCamera and later point back here.
        VideoFunction::setInstance(camera.get());
        AudioVideoSettingTest::setTickInterval(kTickMs);
    }
    // Undoes SetUp in reverse order: the dialog goes first, so it never outlives the camera
    // instance or the backend it may still use.
    void TearDown() override
    {
        dialog.reset();
        VideoFunction::setInstance(nullptr);
        camera.reset();
        qxcamera::CameraBackend::setInstance(nullptr);
        // Puts back the one-second tick so the shortened interval does not carry over to other
        // tests.
        AudioVideoSettingTest::setTickInterval(1000);
        SystemInformation::instance()->currentVideoDevice.clear(); // memory only: not reloaded
        SystemSettingFixture::TearDown();
    }

    // Any earlier dialog is destroyed when the pointer is replaced, so a loop can call this once
    // per row.
    AudioVideoSettingTest &open()
    {
        dialog = std::make_unique<AudioVideoSettingTest>();
        dialog->show();
        // Drops the calls made while building and showing, so expectations list only what the test
        // itself triggers.
        m_audio->calls.clear();
        return *dialog;
    }
    template <typename T>
    T *get(const char *name)
    {
        return child<T>(*dialog, name);
    }
    // Goes through the button's own click, so its signals run as they would for a user.
    void click(const char *name) { get<QAbstractButton>(name)->click(); }
    // Page 0 is the idle page; in the test stacks, 1 is a running test, 2 a pass and 3 a failure,
    // as the rows below expect.
    int page(const char *stack) { return get<QStackedWidget>(stack)->currentIndex(); }
    // The label's progress: 7 after a pass, 0 after a failure, and values in between while ticks
    // arrive.
    int status(const char *label) { return get<myVideoAudioLable>(label)->status(); }
    bool running(const char *timer) { return get<QTimer>(timer)->isActive(); }
    // Lets more than seven ticks pass, before a check that nothing more
    // happens; a time-out under test is waited for with eventually().
    static void waitTicks(int ticks = 12) { QTest::qWait(ticks * kTickMs + 30); }
    // The failure badges are checkboxes created as children of the microphone tab button; an empty
    // list means that tab was not flagged.
    QList<QCheckBox *> badges() { return get<QToolButton>("toolButton_Mic")->findChildren<QCheckBox *>(); }

    FakeCameraBackend backend;
    std::unique_ptr<VideoFunction> camera;
    std::unique_ptr<AudioVideoSettingTest> dialog;
};

// ---- the form

TEST(AudioVideoSettingTestForm, SetupUiBuildsTheTreeWithItsSizesAndFirstPages)
{
    // Builds the generated form on a bare dialog, without the dialog class, to check the form's
    // own defaults.
    QDialog bare;
    Ui::AudioVideoSettingTest ui;
    ui.setupUi(&bare);
    EXPECT_EQ(bare.objectName(), QStringLiteral("AudioVideoSettingTest"));
    EXPECT_EQ(bare.minimumSize(), QSize(634, 55));
    EXPECT_EQ(bare.maximumSize(), QSize(634, 439));
    EXPECT_EQ(ui.stackedWidget_total->currentIndex(), 0);
    EXPECT_EQ(ui.stackedWidget_Mic->currentIndex(), 0);
    // In the form the speaker and video stacks start on pages 1 and 2; the dialog turns all four
    // stacks to page 0, as the opening test checks.
    EXPECT_EQ(ui.stackedWidget_speaker->currentIndex(), 1);
    EXPECT_EQ(ui.stackedWidget_video->currentIndex(), 2);
    EXPECT_TRUE(ui.checkBox_ReductionNoise->isChecked());
    EXPECT_FALSE(ui.checkBox_IncreaseMic->isChecked());
    EXPECT_FALSE(ui.checkBox_ReductionEcho->isChecked());
    EXPECT_EQ(ui.horizontalSlider_Mic->value(), 0);
    EXPECT_EQ(ui.horizontalSlider_Mic->maximum(), 100);
    EXPECT_EQ(ui.horizontalSlider_Speaker->value(), 1);
    EXPECT_EQ(ui.horizontalSlider_Speaker->maximum(), 99);
    EXPECT_EQ(ui.label_11->text(), QStringLiteral("检测、设置 , 让直播体验更完美"));
    EXPECT_EQ(ui.pushButton_NoSpeakerSounds->text(), QStringLiteral("没听到声音"));
    // The microphone page has no layout, so its children sit at fixed geometry, which the next
    // test relies on.
    EXPECT_FALSE(ui.page_Mic->layout());
    // Each of the six line buttons must be disabled, and its disabled pixmap must equal the normal
    // one so it does not turn grey.
    for (QToolButton *line : {ui.toolButton, ui.toolButton_NO, ui.toolButton_3, ui.toolButton_4, ui.toolButton_5,
                              ui.toolButton_6}) {
        EXPECT_FALSE(line->isEnabled()) << line->objectName().toStdString();
        // The disabled icon is the coloured picture itself.
        const QImage normal = line->icon().pixmap(18, 18, QIcon::Normal).toImage();
        const QImage disabled = line->icon().pixmap(18, 18, QIcon::Disabled).toImage();
        EXPECT_FALSE(normal.isNull());
        EXPECT_EQ(normal, disabled) << line->objectName().toStdString();
    }
}

// Resizes the shown form to wider, narrower, taller and lower sizes; the width stays 634, the
// height stays within 55 to 439, and the two microphone panels keep their geometry.
TEST(AudioVideoSettingTestForm, SizesHoldAndTheMicrophonePanelsKeepTheirPlace)
{
    QDialog bare;
    Ui::AudioVideoSettingTest ui;
    ui.setupUi(&bare);
    bare.show();
    // Lets the show and layout settle before any size is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(bare.width(), 634);
    EXPECT_EQ(ui.widget_3->size(), QSize(225, 277));
    EXPECT_EQ(ui.widget_2->size(), QSize(634, 41));
    EXPECT_EQ(ui.comboBox_Mic->height(), 24);
    EXPECT_EQ(ui.widget_cameraShow->size(), QSize(130, 77));
    const QRect left = ui.widget_3->geometry();
    const QRect right = ui.widget_4->geometry();
    for (const QSize &asked : {QSize(900, 20), QSize(100, 1000), QSize(634, 300)}) {
        bare.resize(asked);
        QCoreApplication::processEvents();
        EXPECT_EQ(bare.width(), 634);
        EXPECT_GE(bare.height(), 55);
        EXPECT_LE(bare.height(), 439);
        EXPECT_EQ(ui.widget_3->geometry(), left);
        EXPECT_EQ(ui.widget_4->geometry(), right);
    }
}

// ---- construction and device lists

TEST_F(DeviceTest, OpeningShowsTheFirstPagesTheDevicesAndTheVolumesWithoutSettingAny)
{
    // 100 is above the speaker slider's top of 99, so it must show as 99.
    m_audio->speaker = 100;
    AudioVideoSettingTest &d = open();
    Q_UNUSED(d);
    // Opening must not write any volume or device back to the engine.
    EXPECT_TRUE(m_audio->calls.isEmpty()) << m_audio->calls.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(get<QSlider>("horizontalSlider_Mic")->value(), 60);
    EXPECT_EQ(get<QSlider>("horizontalSlider_Speaker")->value(), 99);
    for (const char *stack : {"stackedWidget_total", "stackedWidget_Mic", "stackedWidget_speaker", "stackedWidget_video"})
        EXPECT_EQ(page(stack), 0) << stack;
    EXPECT_TRUE(get<QToolButton>("toolButton_Mic")->isChecked());
    EXPECT_FALSE(get<QCheckBox>("checkBox_ReductionNoise")->isVisible());
    EXPECT_EQ(get<QComboBox>("comboBox_Mic")->count(), 3);
    EXPECT_EQ(get<QComboBox>("comboBox_video")->currentText(), QStringLiteral("Cam A"));
    // The top bar's style sheet takes the current theme colour.
    EXPECT_TRUE(get<QWidget>("widget_top")->styleSheet().contains(currentThemeColor()));

    get<QSlider>("horizontalSlider_Mic")->setValue(40);
    // 0 must reach the engine as 1, so the speaker volume stays within 1 to 99 in both directions.
    get<QSlider>("horizontalSlider_Speaker")->setValue(0);
    EXPECT_EQ(m_audio->calls, QStringList({QStringLiteral("setMicVolume 40"), QStringLiteral("setSpeakerVolume 1")}));
}

// With no devices, each box holds a single placeholder entry and is disabled, and so is its volume
// slider; the camera box has no slider.
TEST_F(DeviceTest, EmptyListsShowPlaceholdersAndDisableTheirBoxAndSlider)
{
    m_audio->mics.clear();
    m_audio->speakers.clear();
    m_audio->cameras.clear();
    open();
    struct Row {
        const char *box;
        const char *slider;
        const char *text;
    };
    for (const Row &row : {Row{"comboBox_Mic", "horizontalSlider_Mic", "当前没有麦克风设备"},
                           Row{"comboBox_Spaeak", "horizontalSlider_Speaker", "当前没有麦克风设备"},
                           Row{"comboBox_video", nullptr, "当前没有摄像头设备"}}) {
        auto *box = get<QComboBox>(row.box);
        EXPECT_EQ(box->count(), 1) << row.box;
        EXPECT_EQ(box->currentText(), QString::fromUtf8(row.text)) << row.box;
        EXPECT_FALSE(box->isEnabled()) << row.box;
        if (row.slider) {
            EXPECT_FALSE(get<QSlider>(row.slider)->isEnabled()) << row.slider;
        }
    }
}

TEST_F(DeviceTest, TheSavedNameIsPreselectedElseTheFirst)
{
    struct Row {
        QStringList mics;
        QString saved;
        int current;
    };
    const QStringList five = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                              QStringLiteral("e")};
    const QStringList dupes = {QStringLiteral("x"), QStringLiteral("c"), QStringLiteral("c")};
    // An exact match is selected. "gone" and the upper-case "C" match nothing and fall back to
    // index 0. With the duplicate "c" at 1 and 2, the first one, 1, is chosen.
    for (const Row &row : {Row{five, QStringLiteral("c"), 2}, Row{five, QStringLiteral("gone"), 0},
                           Row{five, QStringLiteral("C"), 0}, Row{dupes, QStringLiteral("c"), 1}}) {
        m_audio->mics = row.mics;
        // Set before open(), since the box is filled when the dialog is built.
        SystemInformation::instance()->MicDevice = row.saved;
        open();
        EXPECT_EQ(get<QComboBox>("comboBox_Mic")->currentIndex(), row.current) << row.saved.toStdString();
    }
}

// ---- the three tests

TEST_F(DeviceTest, MicrophoneAndSpeakerAnswersAndTimeouts)
{
    // One row per way a test can end (a pass, a fail answer, or no answer) for the microphone and
    // the speaker, with the page and label status each must end on.
    struct Row {
        const char *start;
        const char *answer; // null: no answer
        const char *stack;
        const char *label;
        const char *timer;
        const char *startCall;
        const char *stopCall;
        int page;
        int status;
    };
    const Row rows[] = {
        {"pushButton_MicTest", "pushButton_haveSounds", "stackedWidget_Mic", "label_Mic", "micTimer", "micTestStart 1",
         "micTestStop", 2, 7},
        {"pushButton_MicTest", "pushButton_NoSounds", "stackedWidget_Mic", "label_Mic", "micTimer", "micTestStart 1",
         "micTestStop", 3, 0},
        {"pushButton_MicTest", nullptr, "stackedWidget_Mic", "label_Mic", "micTimer", "micTestStart 1", "micTestStop",
         3, 0},
        {"pushButton_SpeakTest", "pushButton_HaveSpeakerSounds", "stackedWidget_speaker", "label_Speaker",
         "speakerTimer", "speakerTestStart 1", "speakerTestStop", 2, 7},
        {"pushButton_SpeakTest", "pushButton_NoSpeakerSounds", "stackedWidget_speaker", "label_Speaker",
         "speakerTimer", "speakerTestStart 1", "speakerTestStop", 3, 0},
        {"pushButton_SpeakTest", nullptr, "stackedWidget_speaker", "label_Speaker", "speakerTimer",
         "speakerTestStart 1", "speakerTestStop", 3, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.start) + " " + (row.answer ? row.answer : "timeout"));
        // An answer must come before the test times out, however slow the
        // machine: those rows tick slowly.
        AudioVideoSettingTest::setTickInterval(row.answer ? 1000 : kTickMs);
        open();
        // The microphone box changes under a signal blocker so no playback starts from it; the log
        // is cleared after both changes, so the start call names index 1.
        get<QComboBox>("comboBox_Spaeak")->setCurrentIndex(1);
        {
            const QSignalBlocker block(get<QComboBox>("comboBox_Mic"));
            get<QComboBox>("comboBox_Mic")->setCurrentIndex(1);
        }
        m_audio->calls.clear();
        QElapsedTimer clock; // started before the click that starts the test's timer
        clock.start();
        click(row.start);
        EXPECT_EQ(page(row.stack), 1);
        // The test's timer runs from the click, and the stack sits on its running page.
        EXPECT_TRUE(running(row.timer));
        EXPECT_EQ(m_audio->calls, QStringList{QString::fromLatin1(row.startCall)});
        if (row.answer) {
            // Three ticks of 10 ms, far below the answered rows' 1000 ms tick, so the answer
            // always comes while the test is still running.
            QTest::qWait(3 * kTickMs);
            click(row.answer);
        } else {
            // One pass of the event loop delivers at most one tick, so every
            // tick before the last is seen, however late the passes come.
            int highest = 0;
            // Polls until the page leaves the running page, bounded by the shared event deadline;
            // highest keeps the largest status seen, proving the ticks moved the label before the
            // failure reset it to 0.
            while (page(row.stack) == 1 && clock.elapsed() < kEventDeadlineMs) {
                QCoreApplication::processEvents();
                highest = std::max(highest, status(row.label));
                QThread::msleep(1);
            }
            ASSERT_NE(page(row.stack), 1) << "no time-out after " << clock.elapsed() << " ms";
            // The time-out is 7 ticks of 10 ms, so 70 ms; the clock started before the click, so
            // an earlier end would mean a tick fired early.
            EXPECT_GE(clock.elapsed(), kTimeoutMs) << "timed out before its seventh tick";
            EXPECT_GT(highest, 0);
        }
        EXPECT_EQ(page(row.stack), row.page);
        EXPECT_EQ(status(row.label), row.status);
        EXPECT_FALSE(running(row.timer));
        // Exactly one stop per test, whether it was ended by an answer or by the time-out.
        EXPECT_EQ(m_audio->calls.count(QString::fromLatin1(row.stopCall)), 1);
        // The microphone tab stayed shown, so a failure must add no badge.
        EXPECT_TRUE(badges().isEmpty()) << "the microphone tab was shown";
    }
}

// A microphone test times out while the speaker tab is showing; the failure is flagged by one
// badge on the microphone tab button, which a later pass keeps and a later time-out replaces.
TEST_F(DeviceTest, AMicrophoneTimeoutSeenFromAnotherTabLeavesOneBadge)
{
    open();
    QElapsedTimer clock;
    clock.start();
    click("pushButton_MicTest");
    // Switches tabs mid-test; the microphone stack stays on its running page.
    click("toolButton_speaker");
    EXPECT_EQ(page("stackedWidget_total"), 1);
    EXPECT_FALSE(get<QToolButton>("toolButton_Mic")->isChecked());
    EXPECT_EQ(page("stackedWidget_Mic"), 1) << "switching tabs leaves the test running";
    ASSERT_TRUE(eventually([&] { return !badges().isEmpty(); }));
    EXPECT_GE(clock.elapsed(), kTimeoutMs) << "flagged before the seventh tick";
    ASSERT_EQ(badges().size(), 1);
    EXPECT_EQ(page("stackedWidget_Mic"), 3);
    // The QPointer becomes null when the badge is deleted, which is how its replacement is
    // detected below.
    QPointer<QCheckBox> badge = badges().first();
    // An 18 by 18 box at 58, 10 in the tab button's coordinates.
    EXPECT_EQ(badge->geometry(), QRect(58, 10, 18, 18));
    EXPECT_FALSE(badge->isEnabled());
    EXPECT_FALSE(badge->isChecked());
    EXPECT_TRUE(badge->isVisible());

    // A later pass keeps it; a second timeout replaces it.
    click("pushButton_MicReTest");
    // A pass after the retest leaves the same badge object in place.
    click("pushButton_haveSounds");
    EXPECT_EQ(badges().size(), 1);
    EXPECT_FALSE(badge.isNull());
    clock.restart();
    click("pushButton_MicReTest1");
    // The second time-out deletes the old badge and adds a new one, so the count stays at 1.
    ASSERT_TRUE(eventually([&] { return badge.isNull(); })) << "no second time-out";
    EXPECT_GE(clock.elapsed(), kTimeoutMs) << "replaced before the seventh tick";
    EXPECT_EQ(badges().size(), 1);
    EXPECT_EQ(page("stackedWidget_Mic"), 3);
}

// Through the real camera object and the fake backend, the test passes or fails at once without
// the timer; the SilentCamera then exercises the time-out path.
TEST_F(DeviceTest, TheCameraPassesFailsAtOnceOrTimesOutWhenSilent)
{
    open();
    // Index 1 is the second synthetic camera, which the camera object must then report as its
    // index.
    get<QComboBox>("comboBox_video")->setCurrentIndex(1);
    click("pushButton_videoTest2");
    EXPECT_EQ(page("stackedWidget_video"), 2);
    EXPECT_EQ(status("label_video"), 7);
    EXPECT_FALSE(running("videoTimer"));
    EXPECT_TRUE(camera->isTestRunning());
    EXPECT_EQ(camera->cameraIndex(), 1);
    click("pushButton_videoTest1");
    EXPECT_EQ(page("stackedWidget_video"), 0);
    EXPECT_FALSE(camera->isTestRunning());

    // With opening made to fail, the failure page shows at once and the camera is not left in its
    // test.
    backend.setFailOpen(true);
    click("pushButton_videoTest2");
    EXPECT_EQ(page("stackedWidget_video"), 3);
    EXPECT_EQ(status("label_video"), 0);
    EXPECT_FALSE(running("videoTimer"));
    EXPECT_FALSE(camera->isTestRunning()) << "a failed camera is not left in its test";
    backend.setFailOpen(false);

    // Two starts, one connection: the result is handled once per start.
    QSignalSpy shown(get<QStackedWidget>("stackedWidget_video"), &QStackedWidget::currentChanged);
    click("pushButton_videoTest");
    click("pushButton_closeVideoTest");
    shown.clear();
    click("pushButton_videoTest2");
    // One change to page 1 from the start and one to page 2 from the single result make 2.
    EXPECT_EQ(shown.count(), 2) << "page 1, then page 2 once";
    click("pushButton_videoTest1");

    SilentCamera silent;
    // The dialog now talks to the silent camera until the instance is put back at the end.
    VideoFunction::setInstance(&silent);
    QElapsedTimer clock;
    clock.start();
    click("pushButton_videoTest2");
    EXPECT_EQ(page("stackedWidget_video"), 1);
    EXPECT_EQ(silent.calls, QStringList{QStringLiteral("start 1")});
    // Waits for the failure page, which the time-out reaches only after seven 10 ms ticks.
    ASSERT_TRUE(eventuallyEquals([&] { return page("stackedWidget_video"); }, 3));
    EXPECT_GE(clock.elapsed(), kTimeoutMs) << "timed out before the seventh tick";
    EXPECT_EQ(status("label_video"), 0);
    EXPECT_FALSE(running("videoTimer"));
    // Disconnected: a late answer changes nothing.
    emit silent.signal_CameraLoadScuess(true);
    EXPECT_EQ(page("stackedWidget_video"), 3);
    // Destroys the dialog while silent is still alive and installed, before the instance returns
    // to the fixture's camera.
    dialog.reset();
    VideoFunction::setInstance(camera.get());
}

// ---- levels

TEST_F(DeviceTest, LevelsFromAWorkerLightTheMeterWithinBounds)
{
    m_audio->mic = 80; // the engine reads 40
    m_audio->speaker = 50;
    open();
    auto *meter = get<SoundsTestShow>("widget_MicVol");
    auto *slider = get<QSlider>("horizontalSlider_Mic");
    struct Row {
        int level;
        int lit;
    };
    // Going by these rows, the meter lights 25 segments for a level equal to the volume of 40; 20
    // lights 12, 0 and -30 light none, and 400 and INT_MAX stop at 25.
    for (const Row &row : {Row{40, 25}, Row{20, 12}, Row{0, 0}, Row{400, 25}, Row{-30, 0}, Row{INT_MAX, 25}}) {
        // Levels arrive from a worker thread, so processEvents delivers them before the meter is
        // read.
        m_audio->emitFromWorker({{3, row.level}});
        QCoreApplication::processEvents();
        EXPECT_EQ(meter->value(), row.lit) << row.level;
        const QString sheet = slider->styleSheet();
        EXPECT_FALSE(sheet.contains(QLatin1String("nan")) || sheet.contains(QLatin1String("inf"))) << row.level;
        // The slider's gradient stop must not run past its end, as a value like 1.01 would.
        EXPECT_FALSE(sheet.contains(QLatin1String("stop:1.01"))) << row.level;
    }
    // Type 4 drives the speaker; other types nothing.
    const QString micSheet = slider->styleSheet();
    // Type 4 at 25 against the speaker volume of 50 is half, giving 12 segments and a gradient
    // stop at 0.5; type 5 changes neither slider.
    m_audio->emitFromWorker({{4, 25}, {5, 40}});
    QCoreApplication::processEvents();
    EXPECT_EQ(get<SoundsTestShow>("widget_speakerVol")->value(), 12);
    EXPECT_TRUE(get<QSlider>("horizontalSlider_Speaker")->styleSheet().contains(QLatin1String("stop:0.5 #00b6f8")));
    EXPECT_EQ(slider->styleSheet(), micSheet);
    // Still 25 from the INT_MAX row, since no type 3 level has arrived since then.
    EXPECT_EQ(meter->value(), 25);
}

// With a volume of 0 at opening, no level lights a segment and the slider's style must hold no nan
// or inf.
TEST_F(DeviceTest, AZeroVolumeAtOpeningLightsNothing)
{
    m_audio->mic = 0;
    open();
    m_audio->emitFromWorker({{3, 50}, {3, 0}});
    QCoreApplication::processEvents();
    EXPECT_EQ(get<SoundsTestShow>("widget_MicVol")->value(), 0);
    const QString sheet = get<QSlider>("horizontalSlider_Mic")->styleSheet();
    EXPECT_FALSE(sheet.contains(QLatin1String("nan")) || sheet.contains(QLatin1String("inf")));
}

// ---- device changes

TEST_F(DeviceTest, ACaptureChangeDuringTheTestStartRefillsOnceAndRestartsOnce)
{
    open();
    auto *box = get<QComboBox>("comboBox_Mic");
    box->setCurrentIndex(2); // Mic C; starts playback at once
    EXPECT_EQ(m_audio->calls, QStringList{QStringLiteral("micTestStart 2")});
    m_audio->calls.clear();
    int depth = 0;
    int nested = 0;
    bool sent = false;
    // Runs on each engine call. On the first microphone start it sends a capture-device change
    // from inside that call, and depth tracks the nesting, so nested turns nonzero only if the
    // dialog's restart runs inside the start that caused the change.
    m_audio->onCall = [&](const QString &call) {
        if (!call.startsWith(QLatin1String("micTestStart")))
            return;
        if (depth > 0)
            ++nested;
        ++depth;
        if (!sent) {
            sent = true;
            // Mic C moves to index 1 in the new two-entry list.
            emit m_audio->signal_mediaDeviceChange(3, {QStringLiteral("Mic New"), QStringLiteral("Mic C")});
        }
        --depth;
    };
    click("pushButton_MicTest");
    QCoreApplication::processEvents();
    // The restart must not run inside the start that sent the change; the processEvents above
    // gives any deferred refill its turn.
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentText(), QStringLiteral("Mic C")) << "a still-listed choice is kept";
    // The first start uses index 2; after the refill keeps Mic C at its new index 1, the test
    // restarts once with that index.
    EXPECT_EQ(m_audio->calls, QStringList({QStringLiteral("micTestStart 2"), QStringLiteral("micTestStart 1")}));
    m_audio->onCall = nullptr;
    click("pushButton_haveSounds");

    // A change while no microphone test runs: refilled, nothing started.
    m_audio->calls.clear();
    // Sends a microphone change while only the speaker test starts.
    m_audio->onCall = [&](const QString &call) {
        if (call.startsWith(QLatin1String("speakerTestStart")))
            emit m_audio->signal_mediaDeviceChange(3, {QStringLiteral("Mic Z")});
    };
    click("pushButton_SpeakTest");
    QCoreApplication::processEvents();
    m_audio->onCall = nullptr;
    EXPECT_EQ(box->currentText(), QStringLiteral("Mic Z"));
    // Speaker index 0 is the default choice; no microphone start follows the refill.
    EXPECT_EQ(m_audio->calls, QStringList{QStringLiteral("speakerTestStart 0")});
}

// A change of type 4 fills the speakers and type 2 the cameras, enabling each box, while type 9
// changes nothing. An empty type 3 list turns the microphone box back to its disabled placeholder,
// and none of this calls the engine.
TEST_F(DeviceTest, ABoxWithoutDevicesIsEnabledWhenDevicesAppear)
{
    m_audio->speakers.clear();
    m_audio->cameras.clear();
    open();
    auto *speakers = get<QComboBox>("comboBox_Spaeak");
    ASSERT_FALSE(speakers->isEnabled());
    emit m_audio->signal_mediaDeviceChange(4, {QStringLiteral("Out N")});
    emit m_audio->signal_mediaDeviceChange(2, {QStringLiteral("Cam N")});
    emit m_audio->signal_mediaDeviceChange(9, {QStringLiteral("?")});
    QCoreApplication::processEvents();
    EXPECT_TRUE(speakers->isEnabled());
    EXPECT_TRUE(get<QSlider>("horizontalSlider_Speaker")->isEnabled());
    EXPECT_EQ(speakers->currentText(), QStringLiteral("Out N"));
    EXPECT_TRUE(get<QComboBox>("comboBox_video")->isEnabled());
    emit m_audio->signal_mediaDeviceChange(3, {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(get<QComboBox>("comboBox_Mic")->isEnabled());
    EXPECT_FALSE(get<QSlider>("horizontalSlider_Mic")->isEnabled());
    EXPECT_EQ(get<QComboBox>("comboBox_Mic")->currentText(), QStringLiteral("当前没有麦克风设备"));
    EXPECT_TRUE(m_audio->calls.isEmpty()) << m_audio->calls.join(QLatin1Char(',')).toStdString();

    // Long lists of long and repeated names.
    QStringList many;
    // 2000 names, each 300 "m" characters and one digit from i % 7, so only 7 distinct names, each
    // repeated.
    for (int i = 0; i < 2000; ++i)
        many << QString(300, QLatin1Char('m')) + QString::number(i % 7);
    emit m_audio->signal_mediaDeviceChange(3, many);
    QCoreApplication::processEvents();
    // Every entry is kept, duplicates included, and the first is current.
    EXPECT_EQ(get<QComboBox>("comboBox_Mic")->count(), 2000);
    EXPECT_EQ(get<QComboBox>("comboBox_Mic")->currentIndex(), 0);
    EXPECT_TRUE(get<QComboBox>("comboBox_Mic")->isEnabled());
}

// ---- closing

TEST_F(DeviceTest, TheCloseButtonStopsEverythingAndSavesTheChoices)
{
    // No cameras, so the video box holds its placeholder; the saved camera name set here must
    // survive the close.
    m_audio->cameras.clear();
    SystemInformation::instance()->currentVideoDevice = QStringLiteral("Cam Old");
    open();
    get<QComboBox>("comboBox_Spaeak")->setCurrentIndex(1);
    // Index 2 is Mic C and speaker index 1 is Out B, the names expected to be saved below.
    get<QComboBox>("comboBox_Mic")->setCurrentIndex(2);
    click("pushButton_MicTest");
    click("pushButton_SpeakTest");
    SilentCamera silent;
    VideoFunction::setInstance(&silent);
    // The silent camera leaves the camera test and its timer running, so the close must stop them.
    click("pushButton_videoTest2");
    QSignalSpy closed(dialog.get(), &AudioVideoSettingTest::signal_close);
    m_audio->calls.clear();
    click("pushButton_close");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(m_audio->calls.contains(QStringLiteral("micTestStop")));
    EXPECT_TRUE(m_audio->calls.contains(QStringLiteral("speakerTestStop")));
    EXPECT_TRUE(silent.calls.contains(QStringLiteral("stop")));
    for (const char *timer : {"micTimer", "speakerTimer", "videoTimer"})
        EXPECT_FALSE(running(timer)) << timer;
    const QString micPage = QString::number(page("stackedWidget_Mic"));
    // 150 ms, past the 70 ms time-out; an unchanged page shows no tick moved it after the close.
    waitTicks();
    EXPECT_EQ(QString::number(page("stackedWidget_Mic")), micPage) << "no tick after the close";

    // The close button writes the chosen names to the settings and the device lists to
    // SystemInformation.
    EXPECT_EQ(saved(QStringLiteral("MicDevice")).toString(), QStringLiteral("Mic C"));
    EXPECT_EQ(saved(QStringLiteral("SpeakerDevice")).toString(), QStringLiteral("Out B"));
    EXPECT_EQ(SystemInformation::instance()->currentVideoDevice, QStringLiteral("Cam Old"))
        << "a placeholder keeps the saved name";
    EXPECT_EQ(SystemInformation::instance()->MicrophoneList, m_audio->mics);
    EXPECT_EQ(SystemInformation::instance()->SpeakerList, m_audio->speakers);

    // Reopening after the save must preselect the saved names by the rule checked in
    // TheSavedNameIsPreselectedElseTheFirst.
    dialog.reset();
    VideoFunction::setInstance(camera.get());
    open();
    EXPECT_EQ(get<QComboBox>("comboBox_Mic")->currentText(), QStringLiteral("Mic C"));
    EXPECT_EQ(get<QComboBox>("comboBox_Spaeak")->currentText(), QStringLiteral("Out B"));
}

// A close by any route other than the close button still emits signal_close and stops every test,
// but writes no device name.
TEST_F(DeviceTest, AnyOtherCloseStopsTheTestsAndSavesNothing)
{
    open();
    get<QComboBox>("comboBox_Mic")->setCurrentIndex(2);
    click("pushButton_MicTest");
    click("pushButton_videoTest2");
    ASSERT_TRUE(camera->isTestRunning());
    QSignalSpy closed(dialog.get(), &AudioVideoSettingTest::signal_close);
    m_audio->calls.clear();
    dialog->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(camera->isTestRunning());
    // Both stops are sent, in this order, though the speaker test was never started here.
    EXPECT_EQ(m_audio->calls, QStringList({QStringLiteral("micTestStop"), QStringLiteral("speakerTestStop")}));
    EXPECT_FALSE(running("micTimer"));
    // Nothing is written to the settings, and the name in memory stays empty.
    EXPECT_FALSE(saved(QStringLiteral("MicDevice")).isValid());
    EXPECT_TRUE(SystemInformation::instance()->MicDevice.isEmpty());
}

// ---- pictures of the three tabs, each with its test running

// Kept for a look by eye; each picture shows its own tab's page, the meters
// show the levels that came in, and no two tabs look alike.
TEST_F(DeviceTest, GrabsOfTheThreeTabs)
{
    // A one-minute tick keeps every test on its running page while the pictures are taken.
    AudioVideoSettingTest::setTickInterval(60000);
    open();
    click("pushButton_MicTest");
    // Sent before the speaker test starts; types 3 and 4 light the microphone and speaker meters.
    m_audio->emitFromWorker({{3, 20}, {4, 60}});
    click("pushButton_SpeakTest");
    click("pushButton_videoTest2");
    // Pictures go under the test build directory, and the folder is created if it is missing.
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    // The camera tab has no meter, so its meter is null and its level type is unused.
    const struct {
        const char *tab;
        const char *stack;
        const char *meter; // with the level type that drives it
        int levelType;
    } tabs[] = {{"toolButton_Mic", "stackedWidget_Mic", "widget_MicVol", 3},
                {"toolButton_speaker", "stackedWidget_speaker", "widget_speakerVol", 4},
                {"toolButton_video", "stackedWidget_video", nullptr, 0}};
    std::vector<QImage> shots;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(tabs[i].tab);
        click(tabs[i].tab);
        QCoreApplication::processEvents();
        const QImage shot = dialog->grab().toImage();
        EXPECT_EQ(shot.width(), 634);
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/AudioVideoSettingTest-%1.png").arg(i)));
        auto *stack = get<QStackedWidget>(tabs[i].stack);
        ASSERT_TRUE(stack->isVisible());
        // inkIn counts drawn pixels of the page within the grab; more than 50 shows the page was
        // painted.
        EXPECT_GT(grabprobe::inkIn(shot, dialog.get(), stack->currentWidget()), 50) << "the test's page is drawn";
        // Each picture must differ from every earlier one.
        for (const QImage &other : shots)
            EXPECT_NE(shot, other);
        shots.push_back(shot);
        if (tabs[i].meter) {
            // The same meter with nothing coming in looks different.
            const QRect meter = grabprobe::rectIn(dialog.get(), get<QWidget>(tabs[i].meter));
            // Sends a zero level of the meter's type; the same region of a new grab must then
            // differ from the picture taken with the earlier level.
            m_audio->emitFromWorker({{tabs[i].levelType, 0}});
            QCoreApplication::processEvents();
            EXPECT_NE(dialog->grab().toImage().copy(meter), shot.copy(meter)) << "the meter shows the level";
        }
    }
}

} // namespace
