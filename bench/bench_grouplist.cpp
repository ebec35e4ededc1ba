// Filling one open group of the collapsible group list with 1,000 rows in a
// batch, shown and laid out, against a bare QTreeWidget that carries the same
// rows as item widgets under one expanded top-level item.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTreeWidget>

#include "BenchRatio.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"

namespace {

const int kRows = 1000;

QWidget *row()
{
    auto *w = new QWidget;
    w->setFixedSize(300, 50);
    auto *layout = new QHBoxLayout(w);
    layout->setContentsMargins(5, 5, 5, 5);
    auto *icon = new QLabel(w);
    icon->setFixedSize(40, 40);
    layout->addWidget(icon);
    layout->addWidget(new QLabel(QStringLiteral("高等数学（上）第三讲"), w));
    return w;
}

// Runs the event loop until the last row's place stops changing.
void settle(QWidget *lastRow)
{
    QRect before;
    for (int stable = 0, rounds = 0; stable < 2 && rounds < 100; ++rounds) {
        QCoreApplication::processEvents();
        const QRect now(lastRow->mapTo(lastRow->window(), QPoint(0, 0)), lastRow->size());
        stable = (now == before && lastRow->isVisible()) ? stable + 1 : 0;
        before = now;
    }
}

void BM_GroupListBatchFill(benchmark::State &state)
{
    QPixmap arrow(12, 12);
    arrow.fill(Qt::gray);
    for (auto _ : state) {
        myTreeWidget list;
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list.resize(320, 600);
        list.show();
        auto *item = new QListWidgetItem(&list);
        auto *group = new myTreeItem(item, arrow, QStringLiteral("我的课程"), &list);
        list.addTreeItem(group);
        group->slot_widgetItemShow();

        QWidget *last = nullptr;
        group->beginFill();
        for (int i = 0; i < kRows; ++i)
            group->addWidget(last = row());
        group->endFill();
        settle(last);
        if (item->sizeHint().height() != 29 + kRows * 50)
            state.SkipWithError("the group did not take its full height");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BareTreeWidgetFill(benchmark::State &state)
{
    for (auto _ : state) {
        QTreeWidget tree;
        tree.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        tree.resize(320, 600);
        tree.show();
        auto *top = new QTreeWidgetItem(&tree, QStringList(QStringLiteral("我的课程")));
        top->setExpanded(true);

        QWidget *last = nullptr;
        for (int i = 0; i < kRows; ++i)
            tree.setItemWidget(new QTreeWidgetItem(top), 0, last = row());
        settle(last);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_GroupListBatchFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTreeWidgetFill)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // At most twice the bare tree's time: rows per second at least half.
    return bench::runWithRatios(argc, argv,
                                {{"grouplist_fill_vs_qtreewidget", "BM_GroupListBatchFill", "BM_BareTreeWidgetFill", 0.5}});
}
