// The member search popup: heights by the number of matches, picks with
// 64-bit ids, hiding, and the search box keeping the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include "ClassroomDialog/FindMember.h"
#include "CommunicationWithServer/User.h"
#include "CustomControls/MemberListItemModel.h"
#include "Grab.h"
#include "support/GrabProbe.h"
#include "support/EventDeadline.h"

namespace {

// 2^33 + 5 = 8589934597, beyond 32 bits, so any narrowing of the id on its way to the signal
// changes the value.
const qint64 kBigId = (qint64(1) << 33) + 5;

class FindMemberTest : public ::testing::Test
{
protected:
    // The search box is shown, exposed, active and focused before each test, since the focus and
    // hide checks need a real window.
    void SetUp() override
    {
        box.setGeometry(100, 100, 200, 24);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, kEventDeadlineMs));
        box.activateWindow();
        box.setFocus();
        // Every text change, clear() included, reruns the search against the model with the popup
        // placed relative to the box.
        QObject::connect(&box, &QLineEdit::textChanged, &popup,
                         [this](const QString &text) { popup.searchFor(text, &box, &model); });
    }

    // Adds an online member whose accid derives from the id, e.g. acc7.
    void addMember(qint64 id, const QString &name)
    {
        MemberLsiItemStrcut m;
        m.userId = id;
        m.nickName = name;
        m.accid = QStringLiteral("acc%1").arg(id);
        m.onlineState = 1;
        model.addMember(m);
    }

    QListWidget *list() const { return popup.findChild<QListWidget *>(QStringLiteral("listWidget")); }

    // Declared before popup, so popup is destroyed first while the box and model its connection
    // and search use still exist.
    QLineEdit box;
    MemberListItemModel model;
    FindMember popup;
};

} // namespace

TEST_F(FindMemberTest, StartsHiddenAndKeepsItsFormSize)
{
    EXPECT_FALSE(popup.isVisible());
    // Empty, it is 44 high: one 26 px list row plus 18.
    EXPECT_EQ(popup.height(), 44);
    EXPECT_EQ(popup.minimumWidth(), 284);
    EXPECT_EQ(popup.maximumWidth(), 284);
    EXPECT_EQ(popup.windowTitle(), QStringLiteral("FindMember"));
    // It asks the window system not to take the focus from the search box.
    EXPECT_FALSE(popup.activatesOnHook());
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(popup.windowType(), Qt::Tool);
}

TEST_F(FindMemberTest, HeightsFollowTheNumberOfMatches)
{
    struct Case {
        int members;
        int listHeight;
        int popupHeight;
    };
    // Heights: 0 or 1 matches give one 26 px row (0 shows the no-result row), list 26 and popup
    // 44; 8 give 8 × 26 = 208 and 226; a 9th match is cut, keeping 208 and 226.
    for (const Case &c : {Case{0, 26, 44}, Case{1, 26, 44}, Case{8, 208, 226}, Case{9, 208, 226}}) {
        SCOPED_TRACE(c.members);
        // Removes every id an earlier row may have added, so each row begins with only the
        // never-matching member.
        model.removeMemberById(1);
        for (int i = 0; i < 9; ++i)
            model.removeMemberById(100 + i);
        addMember(1, QStringLiteral("zz")); // never matches
        // Model order, not name order: later members have smaller names.
        for (int i = 0; i < c.members; ++i)
            addMember(100 + i, QStringLiteral("x%1ab").arg(9 - i));
        box.clear();
        box.setText(QStringLiteral("ab"));
        ASSERT_TRUE(popup.isVisible());
        EXPECT_EQ(list()->height(), c.listHeight);
        EXPECT_EQ(popup.height(), c.popupHeight);
        EXPECT_EQ(popup.width(), 284);
        const int shown = qMin(c.members, 8);
        // No matches gives a single placeholder row and no ids.
        if (c.members == 0) {
            ASSERT_EQ(list()->count(), 1);
            EXPECT_EQ(list()->item(0)->text(), QStringLiteral("无群员搜索成果"));
            EXPECT_TRUE(popup.memberIds().isEmpty());
        } else {
            ASSERT_EQ(list()->count(), shown);
            for (int i = 0; i < shown; ++i)
                EXPECT_EQ(popup.memberIds().at(i), 100 + i);
        }
        const QPoint corner = box.mapToGlobal(QPoint(0, 0));
        // The popup sits 18 px left of the box's left edge, directly under it.
        EXPECT_EQ(popup.pos(), QPoint(corner.x() - 18, corner.y() + box.height()));
    }
}

TEST_F(FindMemberTest, PickEmitsTheFullIdAndHidesThenTheNextTextShowsFreshRows)
{
    addMember(kBigId, QStringLiteral("Alice"));
    addMember(7, QStringLiteral("alice"));
    QSignalSpy picks(&popup, &FindMember::signal_search);
    // lic matches both Alice and alice.
    box.setText(QStringLiteral("lic"));
    ASSERT_EQ(list()->count(), 2);
    // Selecting a row is a pick: it emits the row's 64-bit id and hides.
    list()->setCurrentRow(0);
    ASSERT_EQ(picks.count(), 1);
    EXPECT_EQ(picks.at(0).at(0).toLongLong(), kBigId);
    EXPECT_FALSE(popup.isVisible());

    // Case-sensitive: only "Alice".
    box.setText(QStringLiteral("Ali"));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(picks.count(), 1); // clearing the rows is no pick
    ASSERT_EQ(list()->count(), 1);
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("Alice"));
}

TEST_F(FindMemberTest, TheNoResultRowEmitsNothingAndHides)
{
    QSignalSpy picks(&popup, &FindMember::signal_search);
    box.setText(QStringLiteral("nobody"));
    ASSERT_TRUE(popup.isVisible());
    // Selecting the placeholder row only hides the popup.
    list()->setCurrentRow(0);
    EXPECT_EQ(picks.count(), 0);
    EXPECT_FALSE(popup.isVisible());
}

// The picture: each match on a white row of its own, its name drawn in it.
TEST_F(FindMemberTest, PictureShowsEachMatchOnItsOwnWhiteRow)
{
    addMember(3, QStringLiteral("xab"));
    addMember(4, QStringLiteral("WWab"));
    box.setText(QStringLiteral("ab"));
    ASSERT_TRUE(popup.isVisible());
    keepGrab(&popup, QStringLiteral("FindMember"));
    const QImage shot = popup.grab().toImage();
    // Two rows: 2 × 26 = 52 of list height plus 18 gives 70.
    ASSERT_EQ(shot.size(), QSize(284, 70));
    const QRect listRect = grabprobe::rectIn(&popup, list());
    ASSERT_EQ(listRect.height(), 52);
    QImage rows[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Each row is the 26 px band at its index within the list.
        const QRect row(listRect.left(), listRect.top() + 26 * i, listRect.width(), 26);
        EXPECT_EQ(grabprobe::commonColour(shot, row), qRgb(255, 255, 255));
        EXPECT_GT(grabprobe::inkIn(shot, row), 10) << "the name is drawn";
        rows[i] = shot.copy(row);
    }
    EXPECT_NE(rows[0], rows[1]) << "two names, two different rows";
}

TEST_F(FindMemberTest, EmptyTextAndAClickElsewhereHide)
{
    addMember(3, QStringLiteral("bob"));
    box.setText(QStringLiteral("b"));
    ASSERT_TRUE(popup.isVisible());
    // isWatching follows visibility: on while shown, off once clearing the text hides it.
    EXPECT_TRUE(popup.isWatching());
    box.clear();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(popup.isWatching());

    box.setText(QStringLiteral("b"));
    ASSERT_TRUE(popup.isVisible());
    QWidget other;
    other.setGeometry(600, 400, 100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kEventDeadlineMs));
    // The widget at (600, 400) clicked at (50, 50) is global (650, 450); the real cursor is moved
    // there too, so the cursor and the click agree.
    QCursor::setPos(QPoint(650, 450));
    QTest::mouseClick(&other, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCoreApplication::processEvents();
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(FindMemberTest, TypingKeepsTheFocusInTheSearchBox)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform activates every window it shows, whatever its focus hints; "
                        "run with a window system (QT_QPA_PLATFORM=xcb) to check the focus";
    addMember(3, QStringLiteral("xab"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box, kEventDeadlineMs));
    // Real key clicks, so the popup shown after the first letter must leave the focus in the box
    // for the second.
    QTest::keyClicks(&box, QStringLiteral("ab"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(box.text(), QStringLiteral("ab"));
    EXPECT_EQ(QApplication::focusWidget(), &box);
    keepGrab(&popup, QStringLiteral("FindMember"));
}
