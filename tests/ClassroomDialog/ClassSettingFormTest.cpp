// The classroom settings dialog: the lesson setting shown and written back,
// its close roads, the sound options with their confirmation, and the
// blacklist it opens.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "ClassroomDialog/ClassSettingForm.h"
#include "ClassroomDialog/SealedMerberForm.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/Theme.h"
#include "InformationHanding/SystemInformation.h"
#include "SystemSettingTestSupport.h"
#include "support/FakeClassSever.h"
#include "support/LogCapture.h"

#include "Grab.h"

namespace {

// The exact warning text; the failure test counts log lines equal to it, so the emitted line must
// match it in full and appear once.
const char kWarning[] = "ClassSettingForm: the lesson setting report was not sent";

// Runs pending deleteLater requests at once, without an event loop, so a QPointer to a widget
// freed on close reads null right after; TearDown and the box and blacklist checks depend on it.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Collects the visible top-level windows of type T. Hidden ones are skipped, so a closed box that
// still exists is not counted, and the sound and blacklist tests expect exact counts from it.
template <typename T>
QList<T *> shownTopLevels()
{
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            if (t->isVisible())
                out.append(t);
    return out;
}

// Builds a lesson setting with its arguments in the order message, interval, wait, flower, mic;
// both the case table and the reopen step use this order, so swapped arguments would silently pair
// the wrong fields.
ClientProtocol::LessonSetting setting(bool message, int interval, int wait, bool flower, int mic)
{
    ClientProtocol::LessonSetting s;
    s.is_disable_message = message;
    s.interval_duration = interval;
    s.enable_message_time = wait;
    s.is_disable_flower = flower;
    s.giveup_mic_duration = mic;
    return s;
}

// What the controls show, in one comparable line.
QString shown(ClassSettingForm &d)
{
    // Ticked boxes read x and unticked ones -, while spin boxes give their number; a stored wait
    // of 125 s and mic of 600 s with both flags set reads x - 0 x 2 5 x 10 0, in the order of the
    // list below.
    auto box = [&](const char *n) { return child<QCheckBox>(d, n)->isChecked() ? QStringLiteral("x") : QStringLiteral("-"); };
    auto spin = [&](const char *n) { return QString::number(child<QSpinBox>(d, n)->value()); };
    return QStringList{box("checkBox_sendText"),      box("checkBox_btTime"),
                       spin("spinBox_sendTime"),      box("checkBox_waitTime"),
                       spin("spinBox_waitTimeMinute"), spin("spinBox_waitTimeSec"),
                       box("checkBox_sendFlower"),    spin("spinBox_micMinute"),
                       spin("spinBox_micSec")}
        .join(QLatin1Char(' '));
}

// Writes a report as its five fields with the bools as 0 or 1, matching the saved column of the
// table, e.g. 1 0 125 1 600.
QString reported(const FakeClassSever::SettingReport &r)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(int(r.disableMessage))
        .arg(r.intervalDuration)
        .arg(r.enableTime)
        .arg(int(r.disableFlower))
        .arg(r.giveupMicDuration);
}

// Each test gets a fresh fake session; the sound and ini checks use m_audio, loadIni and saved
// from the base fixture.
class ClassSettingTest : public SystemSettingFixture
{
protected:
    // Frees the tip boxes and blacklist windows a test left open, and flushes the deletions before
    // the base teardown so none outlives its test.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<BaseTipWidget *>(w) || qobject_cast<SealedMerberForm *>(w))
                w->deleteLater();
        flushDeletes();
        SystemSettingFixture::TearDown();
    }

    // QAbstractButton::click emits the same clicked signal as a mouse press and release, with no
    // event loop needed.
    void click(ClassSettingForm &d, const char *name) { child<QAbstractButton>(d, name)->click(); }

    // Declared before sessionGuard on purpose: members initialize in declaration order, and the
    // guard is built from this pointer.
    std::shared_ptr<FakeClassSever> session = std::make_shared<FakeClassSever>();
    // Forms built during a test see the setting, roles, mode and results set on session, as every
    // test below relies on.
    ClassSeverGuard sessionGuard{session};
};

} // namespace

// Stored, shown, then saved untouched or after an edit, and reopened.
TEST_F(ClassSettingTest, SettingsRoundTripTable)
{
    // One row per scenario: the stored setting, the control line at opening, an optional edit, the
    // report Save sends, and the control line of a new dialog built from that report.
    struct Case {
        const char *what;
        ClientProtocol::LessonSetting stored;
        const char *shownAtOpening;
        std::function<void(ClassSettingForm &)> edit;
        const char *saved;
        const char *shownAfterReopening;
    };
    // Edit builders: spin sets a spin box value, tick clicks a check box so its toggle handling
    // runs as for a user.
    auto spin = [](const char *name, int v) {
        return [name, v](ClassSettingForm &d) { child<QSpinBox>(d, name)->setValue(v); };
    };
    auto tick = [](const char *name) { return [name](ClassSettingForm &d) { child<QCheckBox>(d, name)->click(); }; };
    // An empty function; rows using it save untouched, which the if (c.edit) below tests for.
    const std::function<void(ClassSettingForm &)> none;
    // Traces: a mic countdown of 600 s shows as 10 min 0 s; a negative interval such as -15 shows
    // unticked with 15 in its box and saves back as -15 when untouched, but ticking the box saves
    // +15; values above 99 show clamped to 99 (interval 120, wait 6000 s = 100 min) yet save
    // unchanged unless their own control is edited; a negative countdown shows 0 0 and saves as
    // stored.
    const Case cases[] = {
        {"defaults", setting(false, 0, 0, false, 600), "- - 0 - 0 0 - 10 0", none, "0 0 0 0 600", "- - 0 - 0 0 - 10 0"},
        {"interval off", setting(false, -15, 0, false, 600), "- - 15 - 0 0 - 10 0", none, "0 -15 0 0 600",
         "- - 15 - 0 0 - 10 0"},
        {"interval ticked on", setting(false, -15, 0, false, 600), "- - 15 - 0 0 - 10 0", tick("checkBox_btTime"),
         "0 15 0 0 600", "- x 15 - 0 0 - 10 0"},
        {"wait split", setting(true, 0, 125, true, 600), "x - 0 x 2 5 x 10 0", none, "1 0 125 1 600",
         "x - 0 x 2 5 x 10 0"},
        {"75 seconds", setting(false, 0, 125, false, 600), "- - 0 x 2 5 - 10 0",
         [](ClassSettingForm &d) {
             // 1 min plus 75 s saves 60 + 75 = 135 s, which reopens as 2 min 15 s; the seconds box
             // accepts up to 99, so the sum is not held to 59 seconds.
             child<QSpinBox>(d, "spinBox_waitTimeMinute")->setValue(1);
             child<QSpinBox>(d, "spinBox_waitTimeSec")->setValue(75);
         },
         "0 0 135 0 600", "- - 0 x 2 15 - 10 0"},
        {"beyond the spin boxes", setting(false, 120, 6000, false, 600), "- x 99 x 99 0 - 10 0", none,
         "0 120 6000 0 600", "- x 99 x 99 0 - 10 0"},
        {"an edit beyond", setting(false, 120, 6000, false, 600), "- x 99 x 99 0 - 10 0",
         spin("spinBox_sendTime", 50), "0 50 6000 0 600", "- x 50 x 99 0 - 10 0"},
        {"negative countdown", setting(false, 0, 0, false, -30), "- - 0 - 0 0 - 0 0", none, "0 0 0 0 -30",
         "- - 0 - 0 0 - 0 0"},
        {"countdown edited", setting(false, 0, 0, false, 600), "- - 0 - 0 0 - 10 0", spin("spinBox_micSec", 30),
         "0 0 0 0 630", "- - 0 - 0 0 - 10 30"},
        {"most negative", setting(false, INT_MIN, INT_MIN, false, INT_MIN), "- - 99 - 99 8 - 0 0", none,
         "0 -2147483648 -2147483648 0 -2147483648", "- - 99 - 99 8 - 0 0"},
        {"ticked with 0", setting(false, -20, 0, false, 600), "- - 20 - 0 0 - 10 0",
         [](ClassSettingForm &d) {
             // Ticking interval on with 0, and wait on with 0 min 0 s, both save 0, which reopens
             // unticked, so a ticked zero does not stay ticked.
             child<QCheckBox>(d, "checkBox_btTime")->click();
             child<QSpinBox>(d, "spinBox_sendTime")->setValue(0);
             child<QCheckBox>(d, "checkBox_waitTime")->click();
         },
         "0 0 0 0 600", "- - 0 - 0 0 - 10 0"},
    };
    // Each row starts from an empty report list and its own stored setting, so the size-1 check
    // counts only this row's Save.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        session->settingReports.clear();
        session->setting = c.stored;
        {
            // Scoped so the dialog is destroyed before the report is checked; the count then also
            // shows destruction sends no second report.
            ClassSettingForm d;
            d.show();
            // For INT_MIN the interval and wait show 99 and 8: a wait of magnitude 2147483648 s is
            // 35791394 min 8 s, minutes clamped to 99; the countdown shows 0 0 like any negative
            // one.
            EXPECT_EQ(shown(d), QLatin1String(c.shownAtOpening));
            if (c.edit)
                c.edit(d);
            // pushButton_ok is Save: it sends the report and hides the dialog.
            click(d, "pushButton_ok");
            EXPECT_FALSE(d.isVisible());
        }
        // ASSERT rather than EXPECT, since first() below needs exactly one report to exist.
        ASSERT_EQ(session->settingReports.size(), 1);
        const FakeClassSever::SettingReport r = session->settingReports.first();
        EXPECT_EQ(reported(r), QLatin1String(c.saved));
        // Feeds the saved report back as the stored setting, so a second dialog must show what the
        // first one wrote.
        session->setting = setting(r.disableMessage, r.intervalDuration, r.enableTime, r.disableFlower,
                                   r.giveupMicDuration);
        // Never shown: the controls are filled at construction, so shown() reads them without
        // show().
        ClassSettingForm again;
        EXPECT_EQ(shown(again), QLatin1String(c.shownAfterReopening));
    }
    // Building reports nothing and switches no sound.
    session->settingReports.clear();
    // Both logs are cleared first, so an open and close with no clicks proves that building or
    // closing alone sends no report and switches no sound.
    m_audio->calls.clear();
    ClassSettingForm quiet;
    quiet.show();
    quiet.close();
    EXPECT_TRUE(session->settingReports.isEmpty());
    EXPECT_TRUE(m_audio->calls.isEmpty());
}

TEST_F(ClassSettingTest, FormBuildsWithItsNamesAndSize)
{
    ClassSettingForm d;
    d.show();
    // Size, minimum and maximum all equal 419 by 314, so the dialog cannot be resized.
    EXPECT_EQ(d.size(), QSize(419, 314));
    EXPECT_EQ(d.minimumSize(), QSize(419, 314));
    EXPECT_EQ(d.maximumSize(), QSize(419, 314));
    EXPECT_EQ(child<QLabel>(d, "label_name")->text(), QStringLiteral("课堂设置"));
    EXPECT_EQ(child<QAbstractButton>(d, "checkBox_IDIP")->text(), QStringLiteral("查看黑名单列表"));
    EXPECT_EQ(child<QAbstractButton>(d, "pushButton_ok")->text(), QStringLiteral("确认"));
    EXPECT_EQ(child<QAbstractButton>(d, "pushButton_cancel")->text(), QStringLiteral("取消"));
    EXPECT_TRUE(child<QWidget>(d, "widget_top")->styleSheet().contains(currentThemeColor()));
    // Every spin box runs 0 to 99, which is why larger stored values show as 99 in the round-trip
    // table.
    for (const char *name : {"spinBox_sendTime", "spinBox_waitTimeMinute", "spinBox_waitTimeSec", "spinBox_micMinute",
                             "spinBox_micSec"}) {
        EXPECT_EQ(child<QSpinBox>(d, name)->minimum(), 0) << name;
        EXPECT_EQ(child<QSpinBox>(d, name)->maximum(), 99) << name;
    }
    // By default neither sound option starts selected; SaveWritesCaptureSound shows a stored true
    // selecting the open one.
    EXPECT_FALSE(child<QRadioButton>(d, "radioButton_openMic")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(d, "radioButton_closeMic")->isChecked());
    keepGrab(&d, QStringLiteral("ClassSettingForm"));
}

// Each road closes once with one signalClose; Escape closes nothing.
TEST_F(ClassSettingTest, CloseRoadsEmitSignalCloseOnce)
{
    // The four ways to close: Save, Cancel, the title-bar close button and a programmatic close();
    // each runs on a fresh dialog.
    const std::function<void(ClassSettingForm &)> roads[] = {
        [this](ClassSettingForm &d) { click(d, "pushButton_ok"); },
        [this](ClassSettingForm &d) { click(d, "pushButton_cancel"); },
        [this](ClassSettingForm &d) { click(d, "pushButton_close"); },
        [](ClassSettingForm &d) { d.close(); },
    };
    int road = 0;
    for (const auto &close : roads) {
        SCOPED_TRACE(road++);
        ClassSettingForm d;
        QSignalSpy closed(&d, &ClassSettingForm::signalClose);
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(closed.size(), 0);
        close(d);
        EXPECT_FALSE(d.isVisible());
        // Exactly one signalClose per road, so no road may emit it twice.
        EXPECT_EQ(closed.size(), 1);
    }
    // Only Save reports.
    EXPECT_EQ(session->settingReports.size(), 1);
}

TEST_F(ClassSettingTest, FailedReportWarnsOnceAndStillCloses)
{
    // settingResult false makes the fake report a failed send; the dialog must log kWarning once
    // and close anyway.
    session->settingResult = false;
    {
        ClassSettingForm d;
        QSignalSpy closed(&d, &ClassSettingForm::signalClose);
        d.show();
        LogCapture log;
        click(d, "pushButton_ok");
        // Counts the exact warning line, so a second warning or a differently worded one fails.
        EXPECT_EQ(log.lines().count(QLatin1String(kWarning)), 1);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(closed.size(), 1);
    }
    // The real session on its never-opened link: the write fails, the
    // values stay in the session.
    auto real = std::make_shared<ClassSever>();
    // Installs the real session in place of the fake for the rest of the test, with its link never
    // opened.
    ClassSeverGuard realGuard(real);
    ClassSettingForm d;
    d.show();
    // Ticking sendFlower gives a changed value to look for in the session afterwards.
    child<QCheckBox>(d, "checkBox_sendFlower")->click();
    LogCapture log;
    click(d, "pushButton_ok");
    EXPECT_EQ(log.lines().count(QLatin1String(kWarning)), 1);
    EXPECT_FALSE(d.isVisible());
    // Although the send fails, the session keeps the saved values: flower is on and the countdown
    // keeps its 600 s.
    EXPECT_TRUE(real->lessonSetting().is_disable_flower);
    EXPECT_EQ(real->lessonSetting().giveup_mic_duration, 600);
}

// Sound options: queue mode, mic mode, the clicks, and what reaches the
// engine and the selection.
TEST_F(ClassSettingTest, SoundOptionTable)
{
    // Open and Close click the sound radios; the Box steps press a button on the confirmation box;
    // Cancel and Save press the dialog's own buttons.
    enum Step { Open, Close, BoxOk, BoxCancel, BoxClose, Cancel, Save };
    struct Case {
        const char *what;
        bool micOpen;
        int mode;
        QList<Step> steps;
        QStringList calls;
        const char *selected; // "open", "close" or ""
        // How many times signal_closeMic fired during the row.
        int closeMic;
    };
    const QString on = QStringLiteral("setSystemSoundCapture true");
    const QString off = QStringLiteral("setSystemSoundCapture false");
    // Traces: with micOpen set, Open raises the box; confirming keeps open, emits signal_closeMic
    // once and switches no sound, while cancelling or closing the box selects close and switches
    // sound off. With micOpen clear and mode 2 each Open switches sound on, even when already
    // selected; mode 0 switches nothing. Cancel switches sound back off only when it differs from
    // the starting off state and leaves the selection as is; Save adds no call.
    const Case cases[] = {
        {"queue mode, confirmed", true, 2, {Open, BoxOk}, {}, "open", 1},
        {"queue mode, cancelled", true, 0, {Open, BoxCancel}, {off}, "close", 0},
        {"queue mode, box closed", true, 0, {Open, BoxClose}, {off}, "close", 0},
        {"mic mode", false, 2, {Open}, {on}, "open", 0},
        {"mic mode twice", false, 2, {Open, Open}, {on, on}, "open", 0},
        {"other mode", false, 0, {Open}, {}, "open", 0},
        {"off", false, 0, {Close}, {off}, "close", 0},
        {"cancel after a switch", false, 2, {Open, Cancel}, {on, off}, "open", 0},
        {"cancel without a change back", false, 2, {Open, Close, Cancel}, {on, off}, "close", 0},
        {"save keeps the switch", false, 2, {Open, Save}, {on}, "open", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the dialog is built, like every per-row state here.
        session->micOpen = c.micOpen;
        session->mode = c.mode;
        // Every row starts with sound off and an empty call log; the Cancel rows are checked
        // against this off start.
        m_audio->systemSound = false;
        m_audio->calls.clear();
        ClassSettingForm d;
        QSignalSpy closeMic(&d, &ClassSettingForm::signal_closeMic);
        d.show();
        for (Step step : c.steps) {
            switch (step) {
            case Open:
                click(d, "radioButton_openMic");
                break;
            case Close:
                click(d, "radioButton_closeMic");
                break;
            case BoxOk:
            case BoxCancel:
            case BoxClose: {
                // Exactly one visible box: a second box, or a leftover from an earlier row, fails
                // here.
                const QList<BaseTipWidget *> boxes = shownTopLevels<BaseTipWidget>();
                ASSERT_EQ(boxes.size(), 1);
                BaseTipWidget *box = boxes.first();
                EXPECT_EQ(box->size(), QSize(389, 208));
                EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
                EXPECT_EQ(child<QLabel>(*box, "label_msg")->text(),
                          QStringLiteral("当前处于麦序模式下,选择开启声音,排麦将自动关闭,\n是否开启?"));
                EXPECT_EQ(child<QAbstractButton>(*box, "pushButton_ok")->text(), QStringLiteral("开启"));
                EXPECT_EQ(child<QAbstractButton>(*box, "pushButton_cancel")->text(), QStringLiteral("取消"));
                // Guarded pointer: it reads null once the box is deleted, proving the box frees
                // itself on any of its three buttons once the deferred deletes run.
                QPointer<BaseTipWidget> alive(box);
                const char *button = step == BoxOk ? "pushButton_ok"
                                     : step == BoxCancel ? "pushButton_cancel"
                                                         : "pushButton_close";
                child<QAbstractButton>(*box, button)->click();
                flushDeletes();
                EXPECT_TRUE(alive.isNull()) << "the box is freed when it closes";
                break;
            }
            case Cancel:
                click(d, "pushButton_cancel");
                break;
            case Save:
                click(d, "pushButton_ok");
                break;
            }
        }
        EXPECT_EQ(m_audio->calls, c.calls);
        // Reads which radio is checked, mapped to open, close, or the empty string for neither.
        const bool open = child<QRadioButton>(d, "radioButton_openMic")->isChecked();
        const bool closed = child<QRadioButton>(d, "radioButton_closeMic")->isChecked();
        EXPECT_EQ(QString::fromLatin1(c.selected),
                  open ? QStringLiteral("open") : closed ? QStringLiteral("close") : QString());
        EXPECT_EQ(closeMic.size(), c.closeMic);
    }
}

// "CaptureSound" shows as the selection and is written only by Save.
TEST_F(ClassSettingTest, SaveWritesCaptureSound)
{
    // A stored CaptureSound of true selects the open option even before show().
    loadIni(QStringLiteral("[General]\nCaptureSound=true\n"));
    {
        ClassSettingForm d;
        EXPECT_TRUE(child<QRadioButton>(d, "radioButton_openMic")->isChecked());
        d.show();
        click(d, "radioButton_closeMic");
        // Switching to close then cancelling leaves CaptureSound true: only Save writes it.
        click(d, "pushButton_cancel");
    }
    EXPECT_TRUE(SystemInformation::instance()->CaptureSound);
    {
        ClassSettingForm d;
        d.show();
        click(d, "radioButton_closeMic");
        click(d, "pushButton_ok");
    }
    EXPECT_FALSE(SystemInformation::instance()->CaptureSound);
    // Save updates both the in-memory value and the stored ini entry.
    EXPECT_EQ(saved(QStringLiteral("CaptureSound")).toBool(), false);
    {
        // With micOpen set, the open option must be confirmed in the box before Save stores true.
        session->micOpen = true;
        ClassSettingForm d;
        d.show();
        click(d, "radioButton_openMic");
        child<QAbstractButton>(*shownTopLevels<BaseTipWidget>().first(), "pushButton_ok")->click();
        click(d, "pushButton_ok");
    }
    EXPECT_EQ(saved(QStringLiteral("CaptureSound")).toBool(), true);
}

TEST_F(ClassSettingTest, BlacklistOpensApplicationModalAndIsFreedOnClose)
{
    ClassSettingForm d;
    d.show();
    // Two clicks open two independent lists rather than reusing one.
    click(d, "checkBox_IDIP");
    click(d, "checkBox_IDIP");
    const QList<SealedMerberForm *> lists = shownTopLevels<SealedMerberForm>();
    ASSERT_EQ(lists.size(), 2);
    for (SealedMerberForm *list : lists) {
        EXPECT_EQ(list->windowModality(), Qt::ApplicationModal);
        // Parentless top-level windows, modal to the whole application.
        EXPECT_EQ(list->parentWidget(), nullptr);
    }
    QPointer<SealedMerberForm> first(lists.first());
    first->close();
    // Closing frees the list once the deferred deletes run; the other one stays shown.
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(shownTopLevels<SealedMerberForm>().size(), 1);
}
