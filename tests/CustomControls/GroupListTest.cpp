/*
 * Tests collapsible groups in a list. Each myTreeItem has a header button that opens or closes its
 * body of entry widgets and emits signal_adjustItemHint with its list item. myTreeWidget holds
 * these groups as list rows and keeps a step equal to the height of the last plain-added group;
 * one scroll bar change may move the view at most this far. An external scroll bar mirrors the
 * list's own bar, appears only when the content is taller than the list, and emits
 * signal_reachedBottom on reaching the end. Groups are filled between beginFill and endFill and
 * opened before they are added to the list.
 */
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "support/QxTestEnv.h"

// QSignalSpy can only store arguments of a registered metatype, so the item pointer is declared
// here and registered below. The nonzero id is checked before a spy is made.
Q_DECLARE_METATYPE(QListWidgetItem *)

namespace {

// QSignalSpy records the item the groups report.
const int kItemType = qRegisterMetaType<QListWidgetItem *>();

// An arrow that is wider than high, so its rotation shows in its size.
QPixmap arrowPixmap()
{
    // Closed, the icon reports 8×16, and opened, 16×8, so iconSize tells the arrow's direction.
    QPixmap p(16, 8);
    p.fill(Qt::red);
    return p;
}

QWidget *entry(int height = 50)
{
    auto *w = new QWidget;
    // A fixed size makes an open group's height exactly the header's 29 plus the sum of its
    // entries, as the expected heights assume.
    w->setFixedSize(180, height);
    return w;
}

void settle()
{
    // Several rounds let updates queued while handling earlier ones run too, so later checks see
    // settled heights and scroll ranges.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QSize iconSize(myTreeItem *group)
{
    const QList<QSize> sizes = group->findChild<QToolButton *>(QStringLiteral("toolButton"))->icon().availableSizes();
    // Returns the first size the header icon offers, or an empty size when it has none.
    return sizes.isEmpty() ? QSize() : sizes.first();
}

// A shown list of the main window's kind.
struct ListFixture {
    myTreeWidget list;
    ListFixture()
    {
        // Per-pixel scrolling makes scroll bar values pixels, so the expected positions are
        // multiples of a group's height, such as 29 and 58.
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list.setSelectionMode(QAbstractItemView::NoSelection);
        // The external bar's expected geometry (210, 1, 8, 298) is derived from this 220×300 size.
        list.resize(220, 300);
        list.show();
    }
    // Filled (and opened) before it is added, so the step is its full height.
    myTreeItem *addGroup(const QString &title, int entries, bool open, int entryHeight = 50)
    {
        auto *item = new QListWidgetItem(&list);
        auto *group = new myTreeItem(item, arrowPixmap(), title, &list);
        group->beginFill();
        for (int i = 0; i < entries; ++i)
            group->addWidget(entry(entryHeight));
        group->endFill();
        if (open)
            group->slot_widgetItemShow();
        list.addTreeItem(group);
        settle();
        return group;
    }
};

} // namespace

TEST(myTreeWidget, NextPositionMovesAtMostOneStep)
{
    struct Case {
        int position, v, step, expected;
    } cases[] = {
        {0, 500, 50, 50},     // far below: one step down
        {500, 0, 50, 450},    // far above: one step up
        {100, 120, 50, 120},  // inside: straight there
        {100, 80, 50, 80},
        {100, 150, 50, 150},  // exactly +step
        {100, 50, 50, 50},    // exactly -step
        {100, 151, 50, 150},  // just beyond +step
        {100, 49, 50, 50},
    };
    // The result never lies more than one step from position. For example, from 0 towards 500 with
    // step 50 it gives 50, while a target within ±50, including exactly ±50, is returned as it is.
    for (const Case &c : cases)
        EXPECT_EQ(myTreeWidget::nextPosition(c.position, c.v, c.step), c.expected)
            << c.position << " -> " << c.v << " step " << c.step;
}

TEST(myTreeWidget, HeaderTogglesBodyAndArrow)
{
    QListWidget owner;
    auto *item = new QListWidgetItem(&owner);
    // This group has no list parent, so only its header and arrow are tested.
    myTreeItem group(item, arrowPixmap(), QStringLiteral("我的课程"));
    auto *button = group.findChild<QToolButton *>(QStringLiteral("toolButton"));
    EXPECT_EQ(button->text(), QStringLiteral("我的课程"));
    EXPECT_FALSE(group.isOpen());
    EXPECT_EQ(iconSize(&group), QSize(8, 16));
    group.show();

    QList<QListWidgetItem *> reported;
    QObject::connect(&group, &myTreeItem::signal_adjustItemHint, [&](QListWidgetItem *i) { reported << i; });
    // Each click toggles the group, swaps the icon's orientation and reports the same item once,
    // giving two reports in all.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(group.isOpen());
    EXPECT_EQ(iconSize(&group), QSize(16, 8));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(group.isOpen());
    EXPECT_EQ(iconSize(&group), QSize(8, 16));
    EXPECT_EQ(reported, (QList<QListWidgetItem *>{item, item}));
}

TEST(myTreeWidget, AddWidgetEmitsPerCallAndABatchOnce)
{
    QListWidget owner;
    owner.show();
    auto *item = new QListWidgetItem(&owner);
    myTreeItem group(item, arrowPixmap(), QStringLiteral("g"), owner.viewport());
    group.show();
    group.slot_widgetItemShow();
    ASSERT_NE(kItemType, 0);
    QSignalSpy spy(&group, &myTreeItem::signal_adjustItemHint);

    group.addWidget(entry());
    group.addWidget(entry());
    EXPECT_EQ(spy.count(), 2);
    // The group already counts the entry it was just given.
    EXPECT_EQ(group.height(), 29 + 2 * 50);

    spy.clear();
    group.beginFill();
    for (int i = 0; i < 10; ++i)
        group.addWidget(entry());
    // Inside a fill, adds emit nothing. endFill emits one signal for the whole batch of ten, and
    // the height becomes 29 + 12 × 50.
    EXPECT_EQ(spy.count(), 0);
    group.endFill();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(group.height(), 29 + 12 * 50);

    // Index 11 is the twelfth and last entry.
    QWidget *last = group.bodyLayout()->itemAt(11)->widget();
    spy.clear();
    group.removeWidget(last);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(group.height(), 29 + 11 * 50);
}

TEST(myTreeWidget, ClearWidgetsDeletesNothingAndClearTreeItemsDeletesTheGroups)
{
    ListFixture f;
    myTreeItem *group = f.addGroup(QStringLiteral("a"), 3, true);
    QList<QPointer<QWidget>> entries;
    for (int i = 0; i < 3; ++i)
        entries << group->bodyLayout()->itemAt(i)->widget();
    const int height = group->height();

    QSignalSpy spy(group, &myTreeItem::signal_adjustItemHint);
    group->clearWidgets();
    // Flushing deferred deletions first means a deleteLater inside clearWidgets would show as a
    // null pointer below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(group->bodyLayout()->count(), 0);
    EXPECT_EQ(spy.count(), 0);
    // The entries leave the layout but stay alive as children of the body. No signal is sent and
    // the height is unchanged.
    EXPECT_EQ(group->height(), height);
    for (const auto &e : entries) {
        ASSERT_FALSE(e.isNull());
        EXPECT_EQ(e->parentWidget(), group->body());
    }

    QPointer<myTreeItem> first = group;
    QPointer<myTreeItem> second = f.addGroup(QStringLiteral("b"), 1, false);
    f.list.clearTreeItems();
    // clearTreeItems deletes both groups (their guards become null) and empties the list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(f.list.count(), 0);
    EXPECT_TRUE(f.list.treeItems().isEmpty());
}

TEST(myTreeWidget, StepIsTheHeightOfTheLastGroupAdded)
{
    ListFixture f;
    // With no group added yet, the step is 50.
    EXPECT_EQ(f.list.step(), 50);
    myTreeItem *tall = f.addGroup(QStringLiteral("tall"), 4, true);
    EXPECT_EQ(f.list.step(), 29 + 4 * 50);
    EXPECT_EQ(tall->listItem()->sizeHint().height(), 29 + 4 * 50);
    f.addGroup(QStringLiteral("closed"), 4, false);
    // A closed group counts only its 29-pixel header, however many entries it holds.
    EXPECT_EQ(f.list.step(), 29);
    f.addGroup(QStringLiteral("small"), 1, true, 30);
    EXPECT_EQ(f.list.step(), 29 + 30);
}

TEST(myTreeWidget, ExternalBarShowsOnlyWhileTheGroupsAreTallerThanTheList)
{
    ListFixture f;
    QScrollBar *bar = f.list.externalScrollBar();
    EXPECT_EQ(f.list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(f.list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(f.list.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(bar->parentWidget(), &f.list);

    myTreeItem *group = f.addGroup(QStringLiteral("g"), 10, false);
    f.addGroup(QStringLiteral("h"), 0, false);
    // Both groups are closed, so the 58 pixels fit in the 300-pixel list and the bar stays hidden.
    EXPECT_TRUE(bar->isHidden());

    group->slot_widgetItemShow();
    // Opening the ten entries makes 29 + 500 + 29 pixels, taller than the list, so the bar shows.
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->geometry(), QRect(220 - 10, 1, 8, 300 - 2));

    // slot_widgetItemShow toggles, so a second call closes the group and hides the bar again.
    group->slot_widgetItemShow();
    EXPECT_TRUE(bar->isHidden());
}

TEST(myTreeWidget, DraggingTheBarFarMovesOneStepAndTheBarFollows)
{
    ListFixture f;
    f.addGroup(QStringLiteral("g"), 40, true); // 2029 high, step 2029
    f.addGroup(QStringLiteral("closed"), 0, false); // step 29
    settle();
    QScrollBar *bar = f.list.externalScrollBar();
    const int max = f.list.verticalScrollBar()->maximum();
    ASSERT_GT(max, 10 * 29);
    ASSERT_EQ(bar->maximum(), max);

    // The step is 29 from the closed group added last, so a jump to the maximum moves the list
    // only 29, and the external bar is set back to the list's value.
    bar->setValue(max);
    EXPECT_EQ(f.list.verticalScrollBar()->value(), 29);
    EXPECT_EQ(bar->value(), 29);
    bar->setValue(max);
    EXPECT_EQ(f.list.verticalScrollBar()->value(), 58);
    EXPECT_EQ(bar->value(), 58);
    bar->setValue(70); // within one step: straight there
    EXPECT_EQ(f.list.verticalScrollBar()->value(), 70);

    // Stepping down to the bottom: one signal when it is reached, not one
    // for the bar's echo as well.
    QSignalSpy bottom(&f.list, &myTreeWidget::signal_reachedBottom);
    int moves = 0;
    // Each jump advances one step. The loop is capped at 100 tries so a stuck position cannot hang
    // the test.
    while (f.list.position() != max && moves++ < 100)
        bar->setValue(max);
    EXPECT_EQ(f.list.position(), max);
    EXPECT_EQ(bar->value(), max);
    EXPECT_EQ(bottom.count(), 1);
}

namespace {
QStringList g_warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Keeps only warning texts, so the test can count the one logged on reaching the bottom.
    if (type == QtWarningMsg)
        g_warnings << text;
}
} // namespace

TEST(myTreeWidget, ReachingTheBottomSignalsEachTimeButNeverWithoutARange)
{
    ListFixture f;
    // A 629-pixel step is larger than the scroll range, so one jump reaches the bottom.
    f.addGroup(QStringLiteral("g"), 12, true); // step = the whole group
    settle();
    QScrollBar *bar = f.list.externalScrollBar();
    const int max = f.list.verticalScrollBar()->maximum();
    ASSERT_GT(max, 0);
    QSignalSpy spy(&f.list, &myTreeWidget::signal_reachedBottom);

    g_warnings.clear();
    qInstallMessageHandler(captureWarnings);
    bar->setValue(max);
    bar->setValue(0);
    bar->setValue(max);
    QxTestEnv::installConnectGuard();

    // Bottom, top, bottom: each arrival at the bottom signals and logs once, giving two of each.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(g_warnings.count(QStringLiteral("myTreeWidget::slot_setVerValue 滑动到页低加载新的公开课")), 2);

    ListFixture empty;
    empty.addGroup(QStringLiteral("short"), 1, true);
    settle();
    ASSERT_EQ(empty.list.verticalScrollBar()->maximum(), 0);
    QSignalSpy none(&empty.list, &myTreeWidget::signal_reachedBottom);
    // With a zero range, position 0 is both top and bottom, yet neither the slot nor the bar
    // signals.
    empty.list.slot_setVerValue(0);
    empty.list.externalScrollBar()->setValue(0);
    EXPECT_EQ(none.count(), 0);
}

TEST(myTreeWidget, SortedAddKeepsTheStepAndSortsTransparentTitles)
{
    // Each row: groups added in order, "s" through the sorting way; the
    // expected order of titles afterwards.
    struct Case {
        const char *adds;
        const char *order;
        int step;
    } cases[] = {
        {"s1", "s1", 129},       // the first group's height stays the step
        {"p1 s1", "p1 s1", 29},
        {"s1 p1", "s1 p1", 29},  // a plain add does not sort
        {"p1 s1 p2 s2", "p1 p2 s1 s2", 29},
    };
    // Groups added with addTreeItemSorted leave the step as it was, so only a plain add changes it
    // (to 29, a closed empty group). Sorted groups end up after the plain ones, as "p1 s1 p2 s2"
    // becomes "p1 p2 s1 s2". A plain add after a sorted one keeps its place.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.adds);
        ListFixture f;
        f.addGroup(QStringLiteral("first"), 2, true); // step 129
        QStringList titles;
        for (const QString &name : QString::fromLatin1(c.adds).split(QLatin1Char(' '))) {
            auto *item = new QListWidgetItem(&f.list);
            auto *group = new myTreeItem(item, arrowPixmap(), name, &f.list);
            if (name.startsWith(QLatin1Char('s'))) {
                f.list.addTreeItemSorted(group);
                // A sorted add gives the row the text "a" with a fully transparent foreground.
                EXPECT_EQ(item->text(), QStringLiteral("a"));
                EXPECT_EQ(item->foreground().color().alpha(), 0);
            } else {
                f.list.addTreeItem(group);
            }
        }
        EXPECT_EQ(f.list.step(), c.step);
        // Row 0 is the fixture's "first" group, so titles are collected from row 1 on.
        for (int i = 1; i < f.list.count(); ++i)
            titles << f.list.itemWidget(f.list.item(i))->findChild<QToolButton *>()->text();
        EXPECT_EQ(f.list.itemWidget(f.list.item(0))->findChild<QToolButton *>()->text(), QStringLiteral("first"));
        EXPECT_EQ(titles.join(QLatin1Char(' ')), QString::fromLatin1(c.order));
    }
}
