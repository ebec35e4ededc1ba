// The member popup's role table and buttons, and the queue row popup.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "ClassroomDialog/MicListDo.h"
#include "ClassroomDialog/PersonnelOperatForm.h"
#include "Grab.h"
#include "support/EventDeadline.h"

namespace {

QToolButton *button(QWidget *form, const char *name)
{
    return form->findChild<QToolButton *>(QLatin1String(name));
}

// A press on another window of the program, through the window system so
// that the toolkit's popup handling sees it: a Qt::Popup closes itself.
void pressElsewhere(QWidget *other)
{
    QTest::mouseClick(other->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCoreApplication::processEvents();
}

} // namespace

// Each row pairs a viewer role with a member type (0 to 2) and the menu memberMenuFor should give
// when the last argument is false. For example, a teacher viewing type 2 gets AddFriendOnly, so
// only the add-friend button shows and the form is 40 pixels high.
TEST(MemberMenuTest, RoleTable)
{
    struct Case {
        ClassRole viewer;
        int memberType;
        MemberMenu expected;
    };
    const Case cases[] = {
        {ClassRole::Student, 0, MemberMenu::AddFriendOnly}, {ClassRole::Student, 1, MemberMenu::AddFriendOnly},
        {ClassRole::Student, 2, MemberMenu::AddFriendOnly}, {ClassRole::Teacher, 0, MemberMenu::Full},
        {ClassRole::Teacher, 1, MemberMenu::Full},          {ClassRole::Teacher, 2, MemberMenu::AddFriendOnly},
        {ClassRole::Assistant, 0, MemberMenu::None},        {ClassRole::Assistant, 1, MemberMenu::None},
        {ClassRole::Assistant, 2, MemberMenu::AddFriendOnly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.viewer) << " on type " << c.memberType);
        EXPECT_EQ(memberMenuFor(c.viewer, c.memberType, false), c.expected);
        // When the last argument is true, every row of the table yields None, whatever the role
        // and type.
        EXPECT_EQ(memberMenuFor(c.viewer, c.memberType, true), MemberMenu::None);
        // A None result has no form to build, so the button and height checks are skipped for it.
        if (c.expected == MemberMenu::None)
            continue;
        // Both mute states are tried, because configure's second argument changes only the ban
        // button's caption.
        for (bool muted : {false, true}) {
            PersonnelOperatForm form;
            form.configure(c.expected, muted);
            // The form is shown first because isVisible is false for children of a hidden widget,
            // so the checks would fail whatever configure did.
            form.show();
            const bool full = c.expected == MemberMenu::Full;
            EXPECT_EQ(button(&form, "toolButton_Banned")->isVisible(), full);
            EXPECT_EQ(button(&form, "toolButton_outofClass")->isVisible(), full);
            EXPECT_TRUE(button(&form, "toolButton_addfriend")->isVisible());
            EXPECT_EQ(form.height(), full ? 84 : 40);
            // The ban caption is checked only when that button is shown. The muted caption must
            // match exactly, leading spaces included. The short form instead checks that its inner
            // widget shrank to 22 pixels.
            if (full)
                EXPECT_EQ(button(&form, "toolButton_Banned")->text(),
                          muted ? QStringLiteral("      解除禁言") : QStringLiteral("禁言"));
            else
                EXPECT_EQ(form.findChild<QWidget *>(QStringLiteral("widget"))->height(), 22);
        }
    }
    // The three enumerators keep the values the lesson's record stores.
    EXPECT_EQ(int(ClassRole::Student), 0);
    EXPECT_EQ(int(ClassRole::Teacher), 1);
    EXPECT_EQ(int(ClassRole::Assistant), 2);
}

TEST(MemberMenuTest, EachButtonReportsItsIdOnceAndAPressOutsideCloses)
{
    QWidget other;
    // The other window sits well away from the popup at (100, 100), so a press at (10, 10) inside
    // it falls outside the popup.
    other.setGeometry(600, 400, 100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kEventDeadlineMs));

    PersonnelOperatForm form;
    form.configureFull(false);
    EXPECT_EQ(form.windowType(), Qt::Popup);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("PersonnelOperatForm"));
    // The ban button has no menu attached, so a click goes straight to signal_buttonClicked rather
    // than opening a submenu.
    EXPECT_EQ(button(&form, "toolButton_Banned")->menu(), nullptr);
    form.move(100, 100);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kEventDeadlineMs));
    keepGrab(&form, QStringLiteral("PersonnelOperatForm"));
    QSignalSpy ids(&form, &PersonnelOperatForm::signal_buttonClicked);
    const char *names[] = {"toolButton_Banned", "toolButton_outofClass", "toolButton_addfriend"};
    // The id is the button's position in names: 0 for ban, 1 for out of class, 2 for add friend.
    // Each click must add exactly one emission whose first argument is that id.
    for (int id = 0; id < 3; ++id) {
        QTest::mouseClick(button(&form, names[id]), Qt::LeftButton);
        ASSERT_EQ(ids.count(), id + 1);
        EXPECT_EQ(ids.at(id).at(0).toInt(), id);
    }
    // Clicking a button leaves the popup open; only a press outside closes it.
    EXPECT_TRUE(form.isVisible());
    pressElsewhere(&other);
    EXPECT_FALSE(form.isVisible());
    // Closing the popup by a press outside emits no further id.
    EXPECT_EQ(ids.count(), 3);
}

TEST(MicListDoTest, EmitsOncePerClickStaysOpenAndClosesOnAPressOutside)
{
    QWidget other;
    other.setGeometry(600, 400, 100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kEventDeadlineMs));

    MicListDo popup;
    EXPECT_EQ(popup.windowType(), Qt::Popup);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_TranslucentBackground));
    // The popup's size is fixed at 92 by 58 before it is shown.
    EXPECT_EQ(popup.size(), QSize(92, 58));
    popup.move(100, 100);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup, kEventDeadlineMs));
    keepGrab(&popup, QStringLiteral("MicListDo"));
    QSignalSpy top(&popup, &MicListDo::signal_top);
    QSignalSpy bottom(&popup, &MicListDo::signal_bottom);
    auto *up = popup.findChild<QAbstractButton *>(QStringLiteral("pushButton_top"));
    auto *down = popup.findChild<QAbstractButton *>(QStringLiteral("pushButton_bottom"));
    // This assertion stops the test before the button pointers are used, if either is missing.
    ASSERT_TRUE(up && down);
    EXPECT_EQ(up->text(), QStringLiteral("提上麦"));
    EXPECT_EQ(down->text(), QStringLiteral("踢下麦"));
    // Each button fires only its own signal, once per click, and the popup stays open after each
    // click.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(bottom.count(), 0);
    EXPECT_TRUE(popup.isVisible());
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(bottom.count(), 1);
    EXPECT_TRUE(popup.isVisible());

    pressElsewhere(&other);
    EXPECT_FALSE(popup.isVisible());
    // The press outside adds no emission to either signal.
    EXPECT_EQ(top.count() + bottom.count(), 2);
}
