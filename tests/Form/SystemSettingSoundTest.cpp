/*
 * Exercises the audio part of the system settings dialog through the fixture's m_audio object,
 * whose device lists, volumes and recorded calls each test sets or reads. A test loads a store
 * with loadIni, builds a dialog, acts on named child widgets, and reads back with saved() what the
 * close or an automatic box wrote. Level tests push pairs of type and level through
 * emitFromWorker, type 3 being the microphone and 4 the speaker, and poll with waitFor until the
 * meters and slider style sheets follow. The static levelView and levelStyleSheet helpers are also
 * checked on their own.
 */
#include <gtest/gtest.h>

#include <climits>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "CustomControls/SoundsTestShow.h"
#include "Form/SystemSetting.h"
#include "InformationHanding/SystemInformation.h"
#include "SystemSettingTestSupport.h"

namespace {

// Counts the style changes a widget goes through.
class StyleChanges : public QObject
{
public:
    // Filters the given widget's events from construction on, so only style changes after this
    // point are counted.
    explicit StyleChanges(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    // Counts StyleChange events, which setting a style sheet on the widget raises, and returns
    // false so every event still reaches the widget.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

class SystemSettingSoundTest : public SystemSettingFixture
{
};

TEST_F(SystemSettingSoundTest, DeviceBoxesSelectTheStoredName)
{
    // Text each box shows when its device list is empty, indexed by device: 0 for the microphone,
    // 1 for the speaker.
    const QString placeholder[] = {QStringLiteral("当前没有麦克风设备"), QStringLiteral("当前没有扬声器设备")};
    struct Row {
        QStringList names;
        QString stored;
        int current;
    };
    // Each row gives the device list, the stored name and the expected index, with -1 meaning the
    // placeholder. Matching is exact and takes the first hit: with A,B,B the stored B gives 1, the
    // stored usb mic picks index 1 over USB Mic, and a name with no exact match, or an empty one,
    // falls back to 0.
    const Row rows[] = {
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, QStringLiteral("B"), 1},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("B")}, QStringLiteral("B"), 1},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, QStringLiteral("gone"), 0},
        {{QStringLiteral("USB Mic"), QStringLiteral("usb mic")}, QStringLiteral("usb mic"), 1},
        {{QStringLiteral("USB Mic"), QStringLiteral("Other")}, QStringLiteral("usb mic"), 0},
        {{QStringLiteral("A"), QStringLiteral("B")}, QString(), 0},
        {{}, QStringLiteral("Kept"), -1},
    };
    // Both boxes run the same rows; the list is cleared after each device's pass so the next pass
    // starts without it.
    for (int device = 0; device < 2; ++device) {
        const char *boxName = device == 0 ? "comboBox_mic" : "comboBox_speaker";
        const QString key = device == 0 ? QStringLiteral("MicDevice") : QStringLiteral("SpeakerDevice");
        for (const Row &r : rows) {
            SCOPED_TRACE(QStringLiteral("%1 %2 of %3").arg(key, r.stored, r.names.join(QLatin1Char(','))).toStdString());
            // The store holds only the one device key, so every other setting takes its default.
            loadIni(QStringLiteral("[General]\n%1=%2\n").arg(key, r.stored));
            (device == 0 ? m_audio->mics : m_audio->speakers) = r.names;
            // Built per row so the dialog reads that row's store and list at construction.
            SystemSetting dialog;
            auto *box = child<QComboBox>(dialog, boxName);
            // With no devices the box holds just the placeholder, carries no item data and is
            // disabled.
            if (r.current < 0) {
                EXPECT_EQ(box->count(), 1);
                EXPECT_EQ(box->currentText(), placeholder[device]);
                EXPECT_FALSE(box->currentData().isValid());
                EXPECT_FALSE(box->isEnabled());
            } else {
                EXPECT_EQ(box->count(), r.names.size());
                EXPECT_EQ(box->currentIndex(), r.current);
                EXPECT_TRUE(box->isEnabled());
            }
            child<QPushButton>(dialog, "pushButton_close")->click();
            // The shown name is stored; a disabled box keeps the stored one.
            EXPECT_EQ(saved(key).toString(), r.current < 0 ? r.stored : r.names.at(r.current));
        }
        (device == 0 ? m_audio->mics : m_audio->speakers).clear();
    }
}

TEST_F(SystemSettingSoundTest, VolumesOpenUnchangedAndSlidersSetThem)
{
    // Volumes set before construction are what the sliders must show, and opening must not write
    // them back, so no call may be recorded yet.
    m_audio->mic = 40;
    m_audio->speaker = 100;
    SystemSetting dialog;
    auto *mic = child<QSlider>(dialog, "horizontalSlider_mic");
    auto *speaker = child<QSlider>(dialog, "horizontalSlider_speaker");
    EXPECT_EQ(mic->value(), 40);
    EXPECT_EQ(speaker->value(), 100);
    EXPECT_TRUE(m_audio->calls.isEmpty()) << m_audio->calls.join(QLatin1Char(',')).toStdString();

    // Each slider change is forwarded at once as one set call, and the arrow key steps the
    // microphone by one, from 55 to 56.
    mic->setValue(55);
    speaker->setValue(0);
    QTest::keyClick(mic, Qt::Key_Right); // a user's step
    EXPECT_EQ(m_audio->calls, (QStringList{QStringLiteral("setMicVolume 55"), QStringLiteral("setSpeakerVolume 0"),
                                           QStringLiteral("setMicVolume 56")}));
    // Cleared so the loop below sees only calls the close makes; the close must not set either
    // volume.
    m_audio->calls.clear();
    child<QPushButton>(dialog, "pushButton_close")->click();
    for (const QString &call : m_audio->calls)
        EXPECT_FALSE(call.startsWith(QLatin1String("set"))) << call.toStdString();

    // A value set on a slider reads back the same at the next opening.
    SystemSetting again;
    EXPECT_EQ(child<QSlider>(again, "horizontalSlider_mic")->value(), 56);
    EXPECT_EQ(child<QSlider>(again, "horizontalSlider_speaker")->value(), 0);
}

TEST_F(SystemSettingSoundTest, AutomaticBoxesLockTheirSliderAndSaveAtOnce)
{
    // Speaker automatic on; the microphone key is absent, so its box starts off.
    loadIni(QStringLiteral("[General]\nIsSelfSetSpeakerVolume=true\n"));
    m_audio->mics = QStringList{};
    m_audio->speakers = QStringList{};
    SystemSetting dialog;
    dialog.show();
    auto *mic = child<QSlider>(dialog, "horizontalSlider_mic");
    auto *speaker = child<QSlider>(dialog, "horizontalSlider_speaker");
    auto *micAuto = child<QCheckBox>(dialog, "checkBox_MicSelfSounds");
    auto *speakerAuto = child<QCheckBox>(dialog, "checkBox_SpeakSelfSounds");
    // Also with empty device lists the sliders follow the boxes.
    EXPECT_TRUE(mic->isEnabled());
    // A checked automatic box disables its slider.
    EXPECT_FALSE(speaker->isEnabled());
    EXPECT_TRUE(speakerAuto->isChecked());

    // Removing the store first shows that the click alone writes it, and the speaker key still
    // reading true after the microphone click shows the whole set is written, not only the clicked
    // key.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("systemSetting.ini"))));
    micAuto->click();
    EXPECT_FALSE(mic->isEnabled());
    EXPECT_TRUE(saved(QStringLiteral("IsSelfSetMicVolume")).toBool());
    EXPECT_TRUE(saved(QStringLiteral("IsSelfSetSpeakerVolume")).toBool());
    speakerAuto->click();
    EXPECT_TRUE(speaker->isEnabled());
    EXPECT_FALSE(saved(QStringLiteral("IsSelfSetSpeakerVolume")).toBool());
    // Neither box touches the device volumes.
    EXPECT_TRUE(m_audio->calls.isEmpty());
}

TEST_F(SystemSettingSoundTest, TestButtonsStartWithTheBoxIndexAndCloseStopsFirst)
{
    m_audio->mics = QStringList{QStringLiteral("M0"), QStringLiteral("M1"), QStringLiteral("M2")};
    m_audio->speakers = QStringList{QStringLiteral("S0"), QStringLiteral("S1")};
    SystemSetting dialog;
    dialog.show();
    // Waiting for exposure lets the mouse clicks reach the buttons.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kEventDeadlineMs));
    child<QComboBox>(dialog, "comboBox_mic")->setCurrentIndex(2);
    child<QComboBox>(dialog, "comboBox_speaker")->setCurrentIndex(1);
    auto *micButton = child<QPushButton>(dialog, "pushButton_Microphone");
    auto *speakerButton = child<QPushButton>(dialog, "pushButton_Speaker");
    // Each click starts a test with the box's index at that moment, so the repeated microphone
    // click repeats 2 and the speaker click after the index change uses 0; no stop is recorded
    // between starts.
    QTest::mouseClick(micButton, Qt::LeftButton);
    QTest::mouseClick(speakerButton, Qt::LeftButton);
    QTest::mouseClick(micButton, Qt::LeftButton);
    child<QComboBox>(dialog, "comboBox_speaker")->setCurrentIndex(0);
    QTest::mouseClick(speakerButton, Qt::LeftButton);
    EXPECT_EQ(m_audio->calls, (QStringList{QStringLiteral("micTestStart 2"), QStringLiteral("speakerTestStart 1"),
                                           QStringLiteral("micTestStart 2"), QStringLiteral("speakerTestStart 0")}));

    // The close: both stops while the dialog still shows and nothing is
    // saved, then hidden, then the lists read, saved, and signal_mainTop.
    m_audio->calls.clear();
    // Makes the device-name reads of the close appear in the call list as well.
    m_audio->listCalls = true;
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("systemSetting.ini"))));
    // Replaces the entry just recorded with the same call tagged with the dialog's visibility and
    // whether the store file exists yet, so the expected list pins the order of stopping, hiding,
    // reading and saving.
    m_audio->onCall = [&](const QString &call) {
        m_audio->calls.last() = QStringLiteral("%1 visible=%2 saved=%3")
                                    .arg(call)
                                    .arg(dialog.isVisible())
                                    .arg(QFile::exists(path(QStringLiteral("systemSetting.ini"))));
    };
    // Recorded after the save, so the file must already exist here.
    QObject::connect(&dialog, &SystemSetting::signal_mainTop, [&](bool) {
        m_audio->calls.append(QStringLiteral("mainTop saved=%1").arg(QFile::exists(path(QStringLiteral("systemSetting.ini")))));
    });
    child<QPushButton>(dialog, "pushButton_close")->click();
    EXPECT_EQ(m_audio->calls, (QStringList{QStringLiteral("micTestStop visible=1 saved=0"),
                                           QStringLiteral("speakerTestStop visible=1 saved=0"),
                                           QStringLiteral("renderDeviceNames visible=0 saved=0"),
                                           QStringLiteral("videoDeviceNames visible=0 saved=0"),
                                           QStringLiteral("mainTop saved=1")}));
    EXPECT_FALSE(dialog.isVisible());
    // Cleared because the lambda captures the local dialog, which is destroyed at the end of the
    // test.
    m_audio->onCall = nullptr;
}

TEST(SystemSettingLevel, LevelViewTable)
{
    struct Row {
        int level, volume;
        int meter;
        double stop1, stop2;
    };
    // The rows expect the fraction level/volume clamped to 0..1 as stop1, stop2 0.01 past it but
    // not beyond 1, and meter as the fraction times 25 truncated. So 20 of 50 gives 0.4, 0.41 and
    // 10; 49 of 50 gives 0.98 and 24.5 cut to 24; 80 of 50 gives 1, 1 and 25. A zero or negative
    // volume or a negative level gives 0, 0.01 and 0, and INT_MAX of 1 clamps to 25.
    const Row rows[] = {
        {20, 50, 10, 0.4, 0.41},   {0, 50, 0, 0.0, 0.01},         {50, 50, 25, 1.0, 1.0},
        {49, 50, 24, 0.98, 0.99},  {80, 50, 25, 1.0, 1.0},        {7, 0, 0, 0.0, 0.01},
        {7, -3, 0, 0.0, 0.01},     {-5, 50, 0, 0.0, 0.01},        {INT_MAX, 1, 25, 1.0, 1.0},
        {99, 99, 25, 1.0, 1.0},    {1, 100, 0, 0.01, 0.02},
    };
    for (const Row &r : rows) {
        const SystemSetting::LevelView v = SystemSetting::levelView(r.level, r.volume);
        EXPECT_EQ(v.meter, r.meter) << r.level << "/" << r.volume;
        EXPECT_DOUBLE_EQ(v.stop1, r.stop1) << r.level << "/" << r.volume;
        EXPECT_DOUBLE_EQ(v.stop2, r.stop2) << r.level << "/" << r.volume;
    }
    // The two stops sit side by side in the fill gradient exactly once.
    EXPECT_EQ(SystemSetting::levelStyleSheet(3, 0.4, 0.41).count(QStringLiteral("stop:0.4 #00b6f8, stop:0.41 #75daff")), 1);
    // Types 3 and 4 build different sheets: 3 has a disabled sub-page rule 6 px high, 4 another
    // colour and 8 px height.
    EXPECT_TRUE(SystemSetting::levelStyleSheet(3, 0, 0).contains(QStringLiteral("#00b6f8);}QSlider::sub-page:horizontal:disabled{background:#75daff;height:6px")));
    EXPECT_TRUE(SystemSetting::levelStyleSheet(4, 0, 0).contains(QStringLiteral("#289542")));
    EXPECT_TRUE(SystemSetting::levelStyleSheet(4, 0, 0).contains(QStringLiteral("height:8px")));
}

// Levels emitted on a worker thread reach the sliders' fill and the meters.
TEST_F(SystemSettingSoundTest, LevelsFromAWorkerThread)
{
    struct Row {
        const char *what;
        int type, volume, level, meter;
        const char *stops; // in the style sheet
    };
    // The microphone volume is read at half scale, so 100 acts as 50 and level 20 gives 0.4 and
    // meter 10. For the speaker, 20 of 80 is 0.25 and 6.25 is cut to 6; levels above the volume
    // clamp at 1 and 25, and volume 0 gives 0 with 0.01 as second stop.
    const Row rows[] = {
        {"microphone normal", 3, 100, 20, 10, "stop:0.4 #00b6f8, stop:0.41 #75daff"},  // mic volume read at half scale: 50
        {"speaker normal", 4, 80, 20, 6, "stop:0.25 #00b6f8, stop:0.26 #75daff"},
        {"microphone above volume", 3, 100, 80, 25, "stop:1 #00b6f8, stop:1 #75daff"},
        {"speaker above volume", 4, 10, 1000, 25, "stop:1 #00b6f8, stop:1 #75daff"},
        {"microphone volume 0", 3, 0, 30, 0, "stop:0 #00b6f8, stop:0.01 #75daff"},
        {"speaker volume 0", 4, 0, 30, 0, "stop:0 #00b6f8, stop:0.01 #75daff"},
    };
    SystemSetting dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kEventDeadlineMs));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        (r.type == 3 ? m_audio->mic : m_audio->speaker) = r.volume;
        auto *slider = child<QSlider>(dialog, r.type == 3 ? "horizontalSlider_mic" : "horizontalSlider_speaker");
        auto *meter = child<SoundsTestShow>(dialog, r.type == 3 ? "widget_Microphone" : "widget_Speaker");
        // An unknown type first: ignored.
        m_audio->emitFromWorker({{5, r.level}, {r.type, r.level}});
        // Delivery crosses threads, so the test polls until both the meter and the sheet show the
        // row, and the sheet must never hold nan or inf.
        EXPECT_TRUE(waitFor([&] {
            return meter->value() == r.meter && slider->styleSheet().contains(QLatin1String(r.stops));
        })) << meter->value() << " " << slider->styleSheet().toStdString();
        EXPECT_FALSE(slider->styleSheet().contains(QLatin1String("nan")));
        EXPECT_FALSE(slider->styleSheet().contains(QLatin1String("inf")));
    }
}

TEST_F(SystemSettingSoundTest, TheLevelDisplayRestylesOnlyWhenTheFillMoves)
{
    m_audio->speaker = 1000; // one level step moves the fill by a fifth of a pixel
    m_audio->mic = 100;      // read back as 50
    SystemSetting dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kEventDeadlineMs));
    auto *slider = child<QSlider>(dialog, "horizontalSlider_speaker");
    auto *meter = child<SoundsTestShow>(dialog, "widget_Speaker");
    auto *micMeter = child<SoundsTestShow>(dialog, "widget_Microphone");
    // Counting starts after the dialog is shown, so only restyles caused by the levels below are
    // counted.
    StyleChanges changes(slider);
    m_audio->emitFromWorker({{4, 400}});
    // 400 of 1000 is 0.4, giving meter 10 and stops 0.4 and 0.41.
    ASSERT_TRUE(waitFor([&] { return meter->value() == 10; }));
    const int afterFirst = changes.count;
    EXPECT_GE(afterFirst, 1);
    const QString sheet = slider->styleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("stop:0.4 #00b6f8, stop:0.41 #75daff")));

    // The same level, and one less than a pixel further: no new style. A
    // microphone level after them shows when they have been handled.
    m_audio->emitFromWorker({{4, 400}, {4, 401}, {3, 50}});
    // Signals arrive in order, so once the microphone meter shows 25 (50 of 50) both speaker
    // levels before it are handled; 401 moves the fill by about 0.2 px of the 223 px slider, so
    // the sheet must stay as it was.
    ASSERT_TRUE(waitFor([&] { return micMeter->value() == 25; }));
    EXPECT_EQ(changes.count, afterFirst);
    EXPECT_EQ(slider->styleSheet(), sheet);

    m_audio->emitFromWorker({{4, 600}});
    // 600 moves the fill by a fifth of the slider, far over a pixel, so the sheet is set again and
    // the meter shows 15.
    ASSERT_TRUE(waitFor([&] { return meter->value() == 15; }));
    EXPECT_GT(changes.count, afterFirst);
}

} // namespace

namespace {

// Slots nothing in the program connects: the device-list update and the
// test timers.
TEST_F(SystemSettingSoundTest, UnconnectedSlotsFillTheBoxesAndStopTheTests)
{
    m_audio->mics = QStringList{QStringLiteral("M0")};
    SystemSetting dialog;
    auto *mic = child<QComboBox>(dialog, "comboBox_mic");
    auto *speaker = child<QComboBox>(dialog, "comboBox_speaker");
    const QStringList speakers{QStringLiteral("S0"), QStringLiteral("S1")};
    // Invoked by name through the meta-object system, which also proves the slot exists; type 4
    // refills the speaker box and type 3 the microphone box, replacing their items.
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "slot_updataAudioDeviceList", Q_ARG(unsigned int, 4u),
                                          Q_ARG(QStringList, speakers)));
    EXPECT_EQ(speaker->count(), 2);
    EXPECT_EQ(speaker->itemText(1), QStringLiteral("S1"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "slot_updataAudioDeviceList", Q_ARG(unsigned int, 3u),
                                          Q_ARG(QStringList, QStringList{QStringLiteral("M7")})));
    EXPECT_EQ(mic->count(), 1);
    EXPECT_EQ(mic->itemText(0), QStringLiteral("M7"));
    // Type 2 changes neither box.
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "slot_updataAudioDeviceList", Q_ARG(unsigned int, 2u),
                                          Q_ARG(QStringList, QStringList{})));
    EXPECT_EQ(speaker->count(), 2);
    EXPECT_EQ(mic->count(), 1);

    // Each timer slot stops its own test.
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "slot_slot_MicTimerOut"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "slot_slot_SpeakTimerOut"));
    EXPECT_EQ(m_audio->calls, (QStringList{QStringLiteral("micTestStop"), QStringLiteral("speakerTestStop")}));
}

} // namespace
