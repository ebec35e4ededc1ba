// The group builder: the friend list as it was at construction, the search
// pages, and the settings dialog that "提交" opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <cstdio>

#include "Chat/BuildGroup.h"
#include "Chat/GroupSetting.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "UiShared/ClassSearchItem.h"
#include "UiShared/FormSession.h"
#include "support/ThreadCpuClock.h"

namespace {

// BuildGroup reads the shared session's friend list, so the list is seeded before each test and
// emptied after it.
class BuildGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Row texts come out as the fifth field with the second in brackets when the fifth is set,
        // otherwise the second with the fourth in brackets; for example, Ann(Anna) and bob(bob2).
        // The last entry puts markup, path and emoji characters in its fields.
        formSession()->setFriendList({
            {QString(), QStringLiteral("Anna"), QString(), QStringLiteral("u1"), QStringLiteral("Ann")},
            {QString(), QStringLiteral("AB"), QString(), QStringLiteral("AB"), QString()},
            {QString(), QStringLiteral("bob"), QString(), QStringLiteral("bob2"), QString()},
            {QString(), QStringLiteral("<b>x</b>;../"), QString(), QStringLiteral("😀/.."), QString()},
        });
    }
    void TearDown() override { formSession()->setFriendList({}); }

    // Collects the text of every ClassSearchItem under each myTreeItem header. Items whose widget
    // is not a header, such as the "none found" label, are skipped, so a page with no match gives
    // an empty list.
    static QStringList rowsOf(myTreeWidget *list)
    {
        QStringList texts;
        for (QListWidgetItem *item : list->treeItems()) {
            auto *header = qobject_cast<myTreeItem *>(list->itemWidget(item));
            if (!header)
                continue;
            for (ClassSearchItem *row : header->body()->findChildren<ClassSearchItem *>())
                texts << row->text();
        }
        return texts;
    }
};

} // namespace

TEST_F(BuildGroupTest, FormListAndSearchTable)
{
    BuildGroup dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("创建群"));
    EXPECT_EQ(dialog.size(), QSize(744, 512));
    auto *pages = dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    auto *users = dialog.findChild<myTreeWidget *>(QStringLiteral("listWidget_userList"));
    auto *found = dialog.findChild<myTreeWidget *>(QStringLiteral("listWidget_findList"));
    auto *search = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    ASSERT_TRUE(pages && users && found && search);
    EXPECT_EQ(pages->currentIndex(), 0);
    // Page 0 lists every friend under a header that starts open.
    const QStringList all{"Ann(Anna)", "AB(AB)", "bob(bob2)", "<b>x</b>;../(😀/..)"};
    EXPECT_EQ(rowsOf(users), all);
    auto *header = qobject_cast<myTreeItem *>(users->itemWidget(users->item(0)));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isOpen());

    // Friends added later are absent from the list and from searches.
    FriendinfoList more = formSession()->friendList();
    more.append({QString(), QStringLiteral("late"), QString(), QStringLiteral("u9"), QString()});
    // The list is changed after the dialog was built, so "late" must not show up.
    formSession()->setFriendList(more);

    struct Case {
        QString text;
        int page;
        QStringList rows;
        bool none;
    };
    // Matching is case-sensitive: "ab" finds nothing while "AB" finds AB, and "b" finds bob and
    // the markup entry but not AB. Empty text returns to page 0.
    const std::vector<Case> table = {
        {"u1", 1, {"Ann(Anna)"}, false},
        {"ab", 1, {}, true},
        {"AB", 1, {"AB(AB)"}, false},
        {"b", 1, {"bob(bob2)", "<b>x</b>;../(😀/..)"}, false},
        {"u", 1, {"Ann(Anna)"}, false},
        {"😀", 1, {"<b>x</b>;../(😀/..)"}, false},
        {"late", 1, {}, true},
        {"", 0, {}, false},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.text.toStdString());
        search->setText(c.text);
        EXPECT_EQ(pages->currentIndex(), c.page);
        if (c.page == 0)
            continue;
        EXPECT_EQ(rowsOf(found), c.rows);
        // When a QLabel item is present, it must be the only item, show the no-friend text, have a
        // 35-pixel row and be visible once events are processed.
        QLabel *noneLabel = nullptr;
        for (int i = 0; i < found->count(); ++i)
            if (auto *l = qobject_cast<QLabel *>(found->itemWidget(found->item(i))))
                noneLabel = l;
        EXPECT_EQ(noneLabel != nullptr, c.none);
        if (noneLabel) {
            EXPECT_EQ(found->count(), 1);
            EXPECT_EQ(noneLabel->text(), QStringLiteral("没有找到该好友"));
            EXPECT_EQ(found->item(0)->sizeHint().height(), 35);
            QApplication::processEvents();
            EXPECT_TRUE(noneLabel->isVisible());
        }
    }
    search->setText(QStringLiteral("bob"));
    // The clear button empties the search, returns to page 0 and leaves the friend list as it was.
    QTest::mouseClick(dialog.findChild<QToolButton *>(QStringLiteral("toolButton_clear")), Qt::LeftButton);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(rowsOf(users), all);
}

TEST_F(BuildGroupTest, RowsChooseNobodyAndCommitKeepsOneModalSettings)
{
    BuildGroup dialog;
    dialog.show();
    auto *users = dialog.findChild<myTreeWidget *>(QStringLiteral("listWidget_userList"));
    auto *selected = dialog.findChild<myTreeWidget *>(QStringLiteral("listWidget_selectUser"));
    auto *counter = dialog.findChild<QLabel *>(QStringLiteral("label_3"));
    ASSERT_TRUE(users && selected && counter);
    // Clicking and double-clicking every row selects no one, and the counter stays at (1/200).
    for (ClassSearchItem *row : users->findChildren<ClassSearchItem *>()) {
        QTest::mouseClick(row, Qt::LeftButton);
        QTest::mouseDClick(row, Qt::LeftButton);
    }
    EXPECT_EQ(selected->count(), 0);
    EXPECT_EQ(counter->text(), QStringLiteral("(1/200)"));

    QTest::mouseClick(dialog.findChild<QToolButton *>(QStringLiteral("toolButton_search")), Qt::LeftButton);
    // Escape after the search button leaves the dialog open.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());

    auto *commit = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_commit"));
    QTest::mouseClick(commit, Qt::LeftButton);
    QPointer<GroupSetting> first = dialog.groupSetting();
    ASSERT_TRUE(first);
    // Rejecting the first settings dialog and committing again gives a new one. After the deferred
    // deletes run, the first is gone and exactly one application-modal GroupSetting is left.
    first->reject();
    QTest::mouseClick(commit, Qt::LeftButton);
    QPointer<GroupSetting> second = dialog.groupSetting();
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    int alive = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        alive += qobject_cast<GroupSetting *>(w) != nullptr;
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->windowModality(), Qt::ApplicationModal);

    // Cancel hides the builder.
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pushButton_cancel")), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(BuildGroupTest, EmptyAndThousandFriends)
{
    // With no friends, the list still holds one open header with no rows.
    formSession()->setFriendList({});
    {
        BuildGroup dialog;
        auto *users = dialog.findChild<myTreeWidget *>(QStringLiteral("listWidget_userList"));
        ASSERT_EQ(users->count(), 1);
        auto *header = qobject_cast<myTreeItem *>(users->itemWidget(users->item(0)));
        ASSERT_TRUE(header);
        EXPECT_TRUE(header->isOpen());
        EXPECT_TRUE(rowsOf(users).isEmpty());
    }
    FriendinfoList many;
    // Nick and account both carry the index i, so each friend matches a digit at most once.
    for (int i = 0; i < 1000; ++i)
        many.append({QString(), QStringLiteral("nick%1").arg(i), QString(), QStringLiteral("acc%1").arg(i), QString()});
    formSession()->setFriendList(many);
    QElapsedTimer clock;
    clock.start();
    BuildGroup dialog;
    dialog.show();
    const qint64 opened = clock.elapsed();
    auto *search = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    clock.restart();
    const qint64 cpuBefore = threadCpuMs();
    // Of 0 to 999, 1000 − 9³ = 271 numbers contain the digit 9, hence 271 matches.
    QTest::keyClick(search, Qt::Key_9);
    QApplication::processEvents();
    const qint64 keystroke = clock.elapsed();
    const qint64 keystrokeCpu = threadCpuMs() - cpuBefore;
    // Only the CPU time and the number of built rows are asserted; the wall-clock times are just
    // printed.
    std::printf("1000 friends: opened in %lld ms; a keystroke (\"9\", 271 matches) took %lld ms, budget 50 ms\n",
                static_cast<long long>(opened), static_cast<long long>(keystroke));
    EXPECT_EQ(dialog.matches().size(), 271);
    // The keystroke's own work, in this thread's CPU time: a busy machine's
    // waits do not count.
    EXPECT_LT(keystrokeCpu, 2000) << "far beyond any budget";
    // What keeps it within budget on any machine: it builds the rows of two
    // pages of the list (35-pixel rows, 431 pixels high), not a row for each
    // match.
    const int built = rowsOf(dialog.findChild<myTreeWidget *>(QStringLiteral("listWidget_findList"))).size();
    EXPECT_GT(built, 0);
    // 431 pixels of 35-pixel rows round up to (431 + 34) / 35 = 13 rows, so at most 26 rows are
    // built.
    EXPECT_LE(built, 2 * ((431 + 34) / 35));
}
