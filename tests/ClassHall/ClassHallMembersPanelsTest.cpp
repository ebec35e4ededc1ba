// The lesson window's side panels: the class head, the notice bar and the
// device test dialog.

#include "ClassHallMembersSupport.h"

namespace {

using namespace classhall_members;

// ---------------------------------------------------------------------------
// Side panels

TEST_F(ClassHallMembersTest, TheClassHeadShowsTheCutTitleAndTodaysLessonTime)
{
    struct Title {
        QString course;
        QString shown;
        bool tooltip;
    };
    // This is eighteen characters. With "班" appended the title has 19 characters, which is shown
    // uncut and with no tooltip.
    const QString nineteen = QStringLiteral("一二三四五六七八九十一二三四五六七八"); // 18 + "班"
    const QString emoji = QStringLiteral("一二三四五六七八九十一二三四五六七") + QString::fromUtf8("😀") + QStringLiteral("八");
    // Titles longer than 19 code points are cut to their first 18 and given "…", and the tooltip
    // then carries the full title. The emoji counts as one character, so emoji.left(19) keeps both
    // halves of it.
    for (const Title &t : QList<Title>{{nineteen, nineteen + QStringLiteral("班"), false},
                                       {nineteen + QStringLiteral("九"), nineteen + QStringLiteral("…"), true},
                                       {emoji, emoji.left(19) + QStringLiteral("…"), true},
                                       {QStringLiteral("<b>数学</b>"), QStringLiteral("<b>数学</b>班"), false}}) {
        SCOPED_TRACE(t.course.toStdString());
        ClientProtocol::ClassroomIdentify r = record(0, false, 0);
        r.CourseName = t.course;
        // With ClassName cleared, the label shows CourseName followed by "班", markup included.
        r.ClassName.clear();
        ClassHallForm w(r);
        auto *label = child<QLabel>(w, "label_className");
        EXPECT_EQ(label->text(), t.shown);
        EXPECT_EQ(label->toolTip(), t.tooltip ? t.course + QStringLiteral("班") : QString());
    }

    const auto node = [](const char *start, const char *end) {
        ClientProtocol::LessonPropertyInfo n;
        n.startTime = QString::fromLatin1(start);
        n.endTime = QString::fromLatin1(end);
        return n;
    };
    struct Time {
        const char *what;
        int freetype;
        QString start;
        QList<ClientProtocol::LessonPropertyInfo> nodes;
        QDateTime clock;
        QString shown; // "form": the form's own text
    };
    // The fixed clock decides which nodes count as today's.
    const QDateTime today(QDate(2026, 1, 5), QTime(9, 0));
    const QList<ClientProtocol::LessonPropertyInfo> two{node("2026-01-05 08:00:00", "2026-01-05 09:00:00"),
                                                        node("2026-01-06 08:00:00", "2026-01-06 09:00:00"),
                                                        node("2026-01-05 10:00:00", "2026-01-05 11:30:00")};
    // Freetype 0 joins startTime with the time part of endTime. Freetype 1 uses the last of
    // today's nodes, and shows nothing with no node today, no clock or a short node. Freetype 2
    // prefers startTime and falls back to the nodes. Freetype 5 keeps the form's built-in text.
    const QList<Time> times{
        {"0", 0, "2026-01-05 08:00:00", {}, today, "2026-01-05 08:00:00-12:00:00"},
        {"0, short texts", 0, "8:00", {}, today, "8:00-12:00:00"},
        {"1, last node of today", 1, "", two, today, "2026-01-05 10:00:00-11:30:00"},
        {"1, first of two", 1, "", {two[0], two[1]}, today, "2026-01-05 08:00:00-09:00:00"},
        {"1, none today", 1, "", {two[1]}, today, ""},
        {"1, no nodes", 1, "", {}, today, ""},
        {"1, no date", 1, "", two, QDateTime(), ""},
        {"1, a short node", 1, "", {node("", "x")}, today, ""},
        {"2, no start", 2, "", two, today, "2026-01-05 10:00:00-11:30:00"},
        {"2, a start", 2, "2026-01-05 08:00:00", two, today, "2026-01-05 08:00:00-12:00:00"},
        {"5", 5, "2026-01-05 08:00:00", two, today, "form"},
    };
    for (const Time &t : times) {
        SCOPED_TRACE(t.what);
        ClientProtocol::ClassroomIdentify r = record(0, false, 0);
        r.freetype = t.freetype;
        r.startTime = t.start;
        r.endTime = QStringLiteral("2026-01-05 12:00:00");
        r.NodeList = t.nodes;
        // services.clock is the time that the window reads as now.
        services.clock = t.clock;
        ClassHallForm w(r);
        const QString text = child<QLabel>(w, "label_classTime")->text();
        // "form" marks the case where the label keeps its built-in text.
        if (t.shown == QLatin1String("form"))
            EXPECT_EQ(text, QStringLiteral("2016.09.20 14:00-15:00 "));
        else
            EXPECT_EQ(text, t.shown);
    }
}

TEST_F(ClassHallMembersTest, TheNoticeButtonOpensOneBarWhosePublishedNoticeIsReported)
{
    ClassHallForm w(record(1, true, 1));
    // The window is shown so that the bar's visibility can be checked.
    w.show();
    auto *button = child<QPushButton>(w, "pushButton_notice");
    button->click();
    // A second press must not create a second bar.
    button->click();
    const QList<NoticeForm *> bars = w.findChildren<NoticeForm *>();
    ASSERT_EQ(bars.size(), 1);
    // The bar sits at the top-left of the message tab.
    EXPECT_EQ(bars[0]->parentWidget(), child<QWidget>(w, "tab_MsgScreen"));
    EXPECT_EQ(bars[0]->pos(), QPoint(0, 0));
    EXPECT_TRUE(bars[0]->isVisible());

    log.clear();
    bars[0]->slot_edit();
    EditNocticeFrom *editor = bars[0]->editor();
    ASSERT_NE(editor, nullptr);
    child<QTextEdit>(*editor, "textEdit")->setPlainText(QStringLiteral("明天交作业"));
    child<QPushButton>(*editor, "pushButton_notice")->click();
    // Publishing from the editor reports exactly the text that was typed.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ReportSendNotice 明天交作业"});
}

// A sound engine without devices, for the device test dialog.
class SilentAudio : public SystemSettingAudio
{
public:
    // Every level is 0, every device list is empty and the setters do nothing, so the dialog can
    // open without any sound hardware.
    int micVolume() override { return 0; }
    int micVolumeAsSet() override { return 0; }
    void setMicVolume(int) override {}
    int speakerVolume() override { return 0; }
    void setSpeakerVolume(int) override {}
    void micTestStart(int) override {}
    void micTestStop() override {}
    void speakerTestStart(int) override {}
    void speakerTestStop() override {}
    QStringList captureDeviceNames() override { return {}; }
    QStringList renderDeviceNames() override { return {}; }
    QStringList videoDeviceNames() override { return {}; }
    void setSystemSoundCapture(bool) override {}
    bool isSystemSoundCapture() override { return false; }
};

TEST_F(ClassHallMembersTest, TheDeviceTestUnpinsThePinnedWindowAndGoesWithIt)
{
    SilentAudio audio;
    // The stack object is installed only for this test and cleared at the end, so no later test
    // reaches it.
    SystemSettingAudio::install(&audio);
    for (bool pinned : {true, false}) {
        SCOPED_TRACE(pinned);
        auto *w = new ClassHallForm(record(0, false, 1));
        w->show();
        if (pinned) {
            child<QCheckBox>(*w, "checkBox_Sticky")->setChecked(true);
            // setChecked does not emit clicked, so the handler is called directly to pin the
            // window.
            w->on_checkBox_Sticky_clicked(true);
        }
        const Qt::WindowFlags before = w->windowFlags();
        child<QToolButton>(*w, "toolButton_soundTest")->click();
        // While the dialog is open the window is never on top. An unpinned window also keeps all
        // its other flags.
        EXPECT_EQ(bool(w->windowFlags() & Qt::WindowStaysOnTopHint), false);
        if (!pinned) {
            EXPECT_EQ(w->windowFlags(), before);
        }
        EXPECT_TRUE(w->isVisible());
        const QList<AudioVideoSettingTest *> dialogs = shownTopLevels<AudioVideoSettingTest>();
        ASSERT_EQ(dialogs.size(), 1);
        QPointer<AudioVideoSettingTest> dialog = dialogs[0];
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
        // A second press replaces it.
        child<QToolButton>(*w, "toolButton_soundTest")->click();
        // Deferred deletions run here, so the QPointer can show that the first dialog is gone.
        flushDeletes();
        EXPECT_TRUE(dialog.isNull());
        ASSERT_EQ(shownTopLevels<AudioVideoSettingTest>().size(), 1);
        dialog = shownTopLevels<AudioVideoSettingTest>()[0];
        // Deleting the window must also delete its open dialog.
        delete w;
        EXPECT_TRUE(dialog.isNull()) << "the dialog goes with the window";
    }
    SystemSettingAudio::install(nullptr);
}

} // namespace
