/*
 * Tests three small forms. BaseSettingForm is a frame whose setTitle replaces the title label, and
 * whose close button does nothing by itself. BannedTimeSettingForm checks its spin box ranges, a
 * signal carrying 0, 1 or 2 for its three buttons, and a caption built around a member name that
 * is cut at whole characters. It also checks that bannedEndTime adds the chosen days, hours and
 * minutes to a given moment. SignTip is a fixed-size, frameless, translucent tool window.
 */
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "ClassroomDialog/BannedTimeSettingForm.h"
#include "ClassroomDialog/BaseSettingForm.h"
#include "Form/SignTip.h"

namespace {

// Returns the named descendant of the given type. If it is missing, it records a non-fatal failure
// and still returns null.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

TEST(BaseSettingForm, BuildsItsFrameAndSetsTheTitle)
{
    BaseSettingForm form;
    EXPECT_EQ(form.size(), QSize(400, 300));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("BaseSettingForm"));
    ASSERT_NE(child<QWidget>(&form, "widget_top"), nullptr);
    ASSERT_NE(child<QWidget>(&form, "widget_2"), nullptr);
    QLabel *name = child<QLabel>(&form, "label_name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("TextLabel"));
    form.setTitle(QStringLiteral("课堂设置"));
    EXPECT_EQ(name->text(), QStringLiteral("课堂设置"));

    // The close button is left for a dialog built on the frame.
    form.show();
    QPushButton *close = child<QPushButton>(&form, "pushButton_close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->size(), QSize(30, 30));
    // Clicking close leaves the frame visible, because nothing in the frame handles that click.
    close->click();
    EXPECT_TRUE(form.isVisible());
}

TEST(BannedTimeSettingForm, BuildsWithRangesAndPassesButtonIds)
{
    BannedTimeSettingForm form;
    EXPECT_EQ(form.size(), QSize(270, 203));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(child<QLabel>(&form, "label_name")->text(), QStringLiteral("自定义禁言时间"));
    EXPECT_EQ(child<QLabel>(&form, "label_msg")->text(), QStringLiteral("设置禁言时间"));
    const struct {
        const char *name;
        int max;
    } spins[] = {{"spinBox_day", 30}, {"spinBox_hours", 24}, {"spinBox_minute", 60}};
    for (const auto &s : spins) {
        QSpinBox *box = child<QSpinBox>(&form, s.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->minimum(), 0) << s.name;
        EXPECT_EQ(box->maximum(), s.max) << s.name;
    }

    QSignalSpy clicked(&form, &BannedTimeSettingForm::signal_buttonClicked);
    // The emitted id follows the click order: close gives 0, ok gives 1, cancle gives 2, each
    // emitted once.
    const char *buttons[] = {"pushButton_close", "pushButton_ok", "pushButton_cancle"};
    for (const char *b : buttons)
        child<QPushButton>(&form, b)->click();
    ASSERT_EQ(clicked.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(clicked.at(i).at(0).toInt(), i);
}

TEST(BannedTimeSettingForm, CaptionCutsLongNamesAtWholeCharacters)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const struct {
        QString name;
        QString caption;
        QString tip;
    } cases[] = {
        {QStringLiteral("小明"), QStringLiteral("设置小明禁言时间"), QString()},
        {QStringLiteral("一二三四五六"), QStringLiteral("设置一二三四五六禁言时间"), QString()},
        {QStringLiteral("一二三四五六七"), QStringLiteral("设置一二三四五…禁言时间"),
         QStringLiteral("设置一二三四五六七禁言时间")},
        // The emoji is the fifth character: it stays whole.
        {QStringLiteral("abcd") + emoji + QStringLiteral("fg"), QStringLiteral("设置abcd") + emoji + QStringLiteral("…禁言时间"),
         QStringLiteral("设置abcd") + emoji + QStringLiteral("fg禁言时间")},
        // Five emoji then two letters: seven characters, though eleven units.
        {emoji.repeated(5) + QStringLiteral("xy"), QStringLiteral("设置") + emoji.repeated(5) + QStringLiteral("…禁言时间"),
         QStringLiteral("设置") + emoji.repeated(5) + QStringLiteral("xy禁言时间")},
    };
    BannedTimeSettingForm form;
    QLabel *msg = child<QLabel>(&form, "label_msg");
    // One form is reused, so each setMemberName call must overwrite the previous caption.
    for (const auto &c : cases) {
        form.setMemberName(c.name);
        EXPECT_EQ(msg->text(), c.caption) << c.name.toStdString();
        EXPECT_EQ(msg->toolTip(), c.tip) << c.name.toStdString();
    }
}

TEST(BannedTimeSettingForm, EndTimeAddsTheChosenSpanToTheClock)
{
    BannedTimeSettingForm form;
    // The moment is passed in rather than read from the clock, so the expected strings are exact.
    // With all spins at zero the result is that moment itself.
    const QDateTime now(QDate(2024, 2, 28), QTime(23, 50, 0), Qt::UTC);
    EXPECT_EQ(form.bannedEndTime(now), QStringLiteral("2024-02-28 23:50:00"));
    child<QSpinBox>(&form, "spinBox_day")->setValue(1);
    child<QSpinBox>(&form, "spinBox_minute")->setValue(15);
    // Adding one day and fifteen minutes to 23:50 crosses midnight and the month's end, giving
    // 00:05 two calendar days later.
    EXPECT_EQ(form.bannedEndTime(now), QStringLiteral("2024-03-01 00:05:00"));
    child<QSpinBox>(&form, "spinBox_day")->setValue(30);
    child<QSpinBox>(&form, "spinBox_hours")->setValue(24);
    child<QSpinBox>(&form, "spinBox_minute")->setValue(60);
    // All three maximums together come to 31 days and 1 hour, so 23:50 becomes 00:50 thirty-two
    // calendar days later.
    EXPECT_EQ(form.bannedEndTime(now), QStringLiteral("2024-03-31 00:50:00"));
}

TEST(SignTip, IsASmallTranslucentToolPopup)
{
    SignTip tip;
    EXPECT_EQ(tip.size(), QSize(126, 48));
    EXPECT_EQ(tip.minimumSize(), tip.maximumSize());
    EXPECT_EQ(tip.windowTitle(), QStringLiteral("SignTip"));
    const Qt::WindowFlags flags = tip.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    // Masked with Qt::WindowType_Mask, the window type must be exactly Qt::Tool, not only contain
    // its bits.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(child<QLabel>(&tip, "label")->text(), QStringLiteral("赶紧来签到吧！"));
    tip.show();
    EXPECT_TRUE(tip.isVisible());
}

} // namespace
