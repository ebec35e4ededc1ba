// The blacklist dialog: rows delivered from the link's thread, ticking,
// select-all, lifting bans (and a lift that could not be sent), the side
// scroll bar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "ClassroomDialog/SealedMerberForm.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/QLineDelegate.h"
#include "CustomControls/Theme.h"
#include "support/FakeClassSever.h"
#include "support/QxTestEnv.h"
#include "support/WorkerInjector.h"

#include "Grab.h"

namespace {

// One well-formed start time, used by default for every banned record.
const QString kStart = QStringLiteral("2016-03-05 09:07:41");

ClientProtocol::DisableIDUserInfo banned(qint64 id, const QString &nick, const QString &start = kStart)
{
    ClientProtocol::DisableIDUserInfo info;
    info.user_id = id;
    info.nick = nick;
    info.start_time = start;
    return info;
}

// Sends pending deferred deletes now, so an object that called deleteLater is gone before a
// QPointer check, without running an event loop.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test gets a freshly shown dialog and a fake session, which the guard holds for the
// fixture's lifetime. Members are destroyed in reverse order, so the guard goes before the
// session.
class BlacklistTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog = new SealedMerberForm;
        dialog->show();
    }
    void TearDown() override
    {
        // The QPointer is null if the dialog already freed itself, and deleting null does nothing.
        delete dialog.data();
        // Tip boxes are top-level windows not owned by the dialog, so they are queued for deletion
        // and flushed here to keep them out of the next test.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<BaseTipWidget *>(w))
                w->deleteLater();
        flushDeletes();
    }

    QTableView *table() { return dialog->findChild<QTableView *>(QStringLiteral("tableView_ID")); }
    QAbstractItemModel *model() { return table()->model(); }
    QCheckBox *selectAll() { return dialog->findChild<QCheckBox *>(QStringLiteral("checkBox_ID")); }
    QAbstractButton *lift() { return dialog->findChild<QAbstractButton *>(QStringLiteral("pushButton_clearSealed")); }

    // Delivered as the link would: from a thread of its own, waiting.
    void deliver(const DisableIDUserList &ids)
    {
        // The list is emitted from another thread with an empty IP list, so only the ids reach the
        // table. The ASSERT ends only this helper, not the calling test.
        ASSERT_TRUE(WorkerInjector::run([&] { emit session->Signal_DisIDIP(ids, DisableIPUserList()); }));
    }
    // The four ids include a negative value and one above 32 bits, so tests can check that ids
    // keep their value and stay paired with their rows.
    void deliverFour()
    {
        deliver({banned(11, QStringLiteral("一")), banned(-5, QStringLiteral("二")),
                 banned(qint64(1) << 40, QStringLiteral("三")), banned(44, QStringLiteral("四"))});
    }

    // Column 0 holds the tick as a bool, so its cell text reads "false" or "true".
    QString cell(int row, int column) { return model()->index(row, column).data().toString(); }
    bool ticked(int row) { return model()->index(row, 0).data().toBool(); }
    // A click on the row's tick, as the user makes it.
    void tickRow(int row)
    {
        // The row is scrolled into view first, so visualRect gives an on-screen rectangle. The
        // click lands at the centre of the delegate's check box area, just as a user's click
        // would.
        table()->scrollTo(model()->index(row, 0));
        const QRect cellRect = table()->visualRect(model()->index(row, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QLineDelegate::checkBoxRect(cellRect).center());
    }
    // Pairs each row's nick in column 1 with the id stored under Qt::UserRole of column 0. For
    // example, nick x with id 7 gives "x 7".
    QStringList rows()
    {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r)
            out << QStringLiteral("%1 %2").arg(cell(r, 1)).arg(model()->index(r, 0).data(Qt::UserRole).toLongLong());
        return out;
    }

    std::shared_ptr<FakeClassSever> session = std::make_shared<FakeClassSever>();
    ClassSeverGuard sessionGuard{session};
    // A QPointer lets tests see the dialog becoming null once it has freed itself.
    QPointer<SealedMerberForm> dialog;
};

} // namespace

TEST_F(BlacklistTest, BuildsEmptyWithItsFrame)
{
    EXPECT_EQ(dialog->size(), QSize(318, 315));
    EXPECT_EQ(dialog->minimumSize(), QSize(318, 313));
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_EQ(model()->columnCount(), 4);
    const int widths[] = {30, 80, 80, 62};
    // The four column widths add up to 30 + 80 + 80 + 62 = 252 pixels.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(table()->columnWidth(c), widths[c]) << c;
    EXPECT_TRUE(table()->horizontalHeader()->isHidden());
    EXPECT_TRUE(table()->verticalHeader()->isHidden());
    EXPECT_EQ(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table()->selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_FALSE(selectAll()->isChecked());
    EXPECT_TRUE(dialog->findChild<QWidget *>(QStringLiteral("widget_top"))->styleSheet().contains(currentThemeColor()));
    EXPECT_EQ(lift()->text(), QStringLiteral("解除选中"));
}

TEST_F(BlacklistTest, RowsFromAWorkerWithTheirTimesAndIds)
{
    // Only the first start time is zero-padded and valid; the other three give empty date and time
    // cells.
    deliver({banned(-5, QStringLiteral("小红"), kStart), banned(qint64(1) << 40, QStringLiteral("a"), QStringLiteral("2016-3-5 9:7:41")),
             banned(3, QStringLiteral("b"), QString()), banned(4, QStringLiteral("c"), QStringLiteral("garbage"))});
    ASSERT_EQ(model()->rowCount(), 4);
    EXPECT_EQ(QStringList({cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3)}),
              QStringList({"false", "小红", "16.03.05", "09:07"}));
    for (int r = 1; r < 4; ++r) {
        EXPECT_EQ(cell(r, 2), QString()) << r;
        EXPECT_EQ(cell(r, 3), QString()) << r;
    }
    // Ids keep delivery order and full value: 1 << 40 is 1099511627776.
    EXPECT_EQ(dialog->bannedIds(), QList<INTUSERID>({-5, qint64(1) << 40, 3, 4}));
    EXPECT_EQ(rows(), QStringList({"小红 -5", "a 1099511627776", "b 3", "c 4"}));

    // A second delivery replaces the rows; rows and ids stay paired.
    deliver({banned(7, QStringLiteral("x")), banned(8, QStringLiteral("y"))});
    EXPECT_EQ(rows(), QStringList({"x 7", "y 8"}));
    EXPECT_EQ(dialog->bannedIds(), QList<INTUSERID>({7, 8}));
}

TEST_F(BlacklistTest, LiftsTheTickedRowsInOrderAndCloses)
{
    deliverFour();
    keepGrab(dialog, QStringLiteral("SealedMerberForm"));
    tickRow(1);
    tickRow(2);
    EXPECT_FALSE(ticked(0));
    EXPECT_TRUE(ticked(1));
    EXPECT_TRUE(ticked(2));
    EXPECT_FALSE(ticked(3));
    // A highlighted row that is not ticked stays.
    table()->selectRow(3);
    // Lifting sends one report per ticked row, in row order: (-5, false), then (1 << 40, false).
    // The highlighted but unticked row 3 sends nothing. The dialog then closes and deletes itself.
    lift()->click();
    EXPECT_EQ(session->disableEnterReports,
              (QList<QPair<qint64, bool>>{{-5, false}, {qint64(1) << 40, false}}));
    flushDeletes();
    EXPECT_TRUE(dialog.isNull()) << "the dialog closed and freed itself";
}

TEST_F(BlacklistTest, AFailedLiftKeepsItsRowAndTheDialog)
{
    deliverFour();
    // Making the send for 1 << 40 fail removes only the -5 row. The rows 11, -5, 1 << 40, 44
    // become 11, 1 << 40, 44, so the failed row moves up to index 1 and keeps its tick.
    session->failingDisableEnter = {qint64(1) << 40};
    tickRow(1);
    tickRow(2);
    lift()->click();
    EXPECT_EQ(session->disableEnterReports,
              (QList<QPair<qint64, bool>>{{-5, false}, {qint64(1) << 40, false}}));
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(rows(), QStringList({"一 11", "三 1099511627776", "四 44"}));
    EXPECT_EQ(dialog->bannedIds(), QList<INTUSERID>({11, qint64(1) << 40, 44}));
    EXPECT_TRUE(ticked(1));
    // Exactly one visible tip box must remain, application-modal, showing the failure text.
    QList<BaseTipWidget *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<BaseTipWidget *>(w))
            if (box->isVisible())
                boxes.append(box);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->findChild<QLabel *>(QStringLiteral("label_msg"))->text(),
              QStringLiteral("发送失败，请重试"));
    EXPECT_EQ(boxes.first()->windowModality(), Qt::ApplicationModal);
}

TEST_F(BlacklistTest, EmptyLiftClosesAndSendsNothing)
{
    // With no rows, the select-all box can still be checked. Lifting then sends no report but
    // still closes the dialog.
    selectAll()->click();
    EXPECT_TRUE(selectAll()->isChecked());
    lift()->click();
    EXPECT_TRUE(session->disableEnterReports.isEmpty());
    flushDeletes();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(BlacklistTest, CancelClosesAndFrees)
{
    dialog->findChild<QAbstractButton *>(QStringLiteral("pushButton_cancel"))->click();
    flushDeletes();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(BlacklistTest, SelectAllFollowsTheRowsAndTicksThemAll)
{
    // The select-all box is checked while at least one row is ticked, and clears when the last
    // tick is removed.
    deliverFour();
    // One ticked row ticks the box; unticking it clears the box.
    tickRow(2);
    EXPECT_TRUE(selectAll()->isChecked());
    tickRow(2);
    EXPECT_FALSE(selectAll()->isChecked());
    // Two ticked, one unticked: still ticked.
    tickRow(0);
    tickRow(3);
    tickRow(0);
    EXPECT_TRUE(selectAll()->isChecked());
    // Some ticked: a click on the box clears them all.
    selectAll()->click();
    EXPECT_FALSE(selectAll()->isChecked());
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE(ticked(r)) << r;
    // The box ticks all, and the ids stay with their rows.
    selectAll()->click();
    EXPECT_TRUE(selectAll()->isChecked());
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(ticked(r)) << r;
    EXPECT_EQ(rows(), QStringList({"一 11", "二 -5", "三 1099511627776", "四 44"}));
    // With all four rows ticked, one report goes out per row.
    lift()->click();
    EXPECT_EQ(session->disableEnterReports.size(), 4);
}

TEST_F(BlacklistTest, SideBarFollowsAndDrivesTheTable)
{
    DisableIDUserList many;
    // Forty rows overflow the table, so its own scroll bar gets a range for the side bar to copy.
    for (int i = 0; i < 40; ++i)
        many.append(banned(i, QString::number(i)));
    deliver(many);
    QScrollBar *hidden = table()->verticalScrollBar();
    auto *side = dialog->findChild<QScrollBar *>(QStringLiteral("verticalScrollBar_ID"));
    // The table lays out new rows on a later pass of the event loop, and
    // only then sets its bar's range.
    ASSERT_TRUE(eventually([&] { return hidden->maximum() > 0; }));
    EXPECT_EQ(side->maximum(), hidden->maximum());
    EXPECT_EQ(side->minimum(), hidden->minimum());
    // Value changes flow both ways: the table's bar drives the side bar, and the side bar drives
    // the table.
    hidden->setValue(5);
    EXPECT_EQ(side->value(), 5);
    side->setValue(12);
    EXPECT_EQ(hidden->value(), 12);
    // Fewer rows: the range follows, once the table has laid them out.
    deliver({banned(1, QStringLiteral("a"))});
    // One row fits without scrolling, so the range falls to 0 and the side bar follows.
    ASSERT_TRUE(eventuallyEquals([&] { return hidden->maximum(); }, 0));
    EXPECT_EQ(side->maximum(), hidden->maximum());
    EXPECT_EQ(side->value(), hidden->value());
}
