// The lesson's member list through a whole lesson's arrivals and departures:
// 1,000 members added, then removed in arrival order, with the list shown
// through its sort proxy and row painter; against a bare QStandardItemModel
// with the same rows and roles (append, then a linear find by account and
// removeRow) behind the same proxy settings and view.
#include <QApplication>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include "BenchRatio.h"
#include "CustomControls/MemberDelegate.h"
#include "CustomControls/MemberListItemModel.h"

namespace {

// One count drives the members added, the members removed and the items reported, so both
// benchmarks measure the same 1,000 members per iteration.
const int kMembers = 1000;

// Both benchmarks build keys with this one function, so removal by account finds the rows that
// were added: for example, member 7 gets "acc7".
QString accountOf(int i)
{
    return QStringLiteral("acc%1").arg(i);
}

// Member 0 gets 1, every multiple of 50 gets 2, and all others get 0. Over 1,000 members that is
// one 1, nineteen 2s (50 through 950) and 980 zeros, which gives the sort role a few distinct keys
// to order.
int typeOf(int i)
{
    return i == 0 ? 1 : (i % 50 == 0 ? 2 : 0);
}

// Both benchmarks share this setup, so their views differ only in the model behind them: same
// delegate, size and selection mode. The final processEvents runs the pending show and layout work
// before any member is added.
void showIn(QListView &view, QAbstractItemModel *model)
{
    view.setSelectionMode(QAbstractItemView::NoSelection);
    // The delegate is parented to the view, so it is destroyed along with that iteration's view.
    view.setItemDelegate(new MemberDelegate(&view));
    view.setModel(model);
    view.resize(260, 600);
    view.show();
    QCoreApplication::processEvents();
}

void BM_MemberListAddRemove(benchmark::State &state)
{
    // The head picture is loaded once, outside the timed loop. Every member then receives the same
    // pixmap.
    const QPixmap head(MemberListItemModel::defaultHeadPath());
    for (auto _ : state) {
        // Each iteration builds its own model, proxy and view. Locals are destroyed in reverse
        // order, so the view goes first, then the proxy, then the model.
        MemberListItemModel model;
        MemberSortProxy proxy;
        proxy.setSourceModel(&model);
        QListView view;
        showIn(view, &proxy);
        for (int i = 0; i < kMembers; ++i) {
            MemberLsiItemStrcut m;
            m.userId = i;
            m.memberType = typeOf(i);
            m.headPixmap = head;
            m.nickName = QStringLiteral("同学%1").arg(i);
            m.onlineState = 1;
            m.accid = accountOf(i);
            model.addMember(m);
        }
        for (int i = 0; i < kMembers; ++i)
            model.removeMemberByAccid(accountOf(i));
        // Deferred view and proxy work that the removals queued runs inside the timed iteration.
        QCoreApplication::processEvents();
        // A leftover row means some account was not found. The run is then reported as an error
        // rather than as a timing.
        if (model.rowCount() != 0)
            state.SkipWithError("members left over");
    }
    // Items are members, so the report is members per second. The ratio set in main compares these
    // rates.
    state.SetItemsProcessed(state.iterations() * kMembers);
}

void BM_BareStandardModelAddRemove(benchmark::State &state)
{
    const QPixmap head(MemberListItemModel::defaultHeadPath());
    for (auto _ : state) {
        QStandardItemModel model;
        QSortFilterProxyModel proxy;
        // The sort role, dynamic sorting and descending order are set before the source model is
        // attached. Each appended row is therefore placed in sorted position as it arrives.
        proxy.setSortRole(MemberListItemModel::MemberTypeRole);
        proxy.setDynamicSortFilter(true);
        proxy.sort(0, Qt::DescendingOrder);
        proxy.setSourceModel(&model);
        QListView view;
        showIn(view, &proxy);
        for (int i = 0; i < kMembers; ++i) {
            auto *item = new QStandardItem;
            item->setData(qint64(i), MemberListItemModel::MemberIdRole);
            item->setData(head, MemberListItemModel::MemberHeadRole);
            item->setData(QStringLiteral("同学%1").arg(i), MemberListItemModel::MemberNameRole);
            item->setData(typeOf(i), MemberListItemModel::MemberTypeRole);
            item->setData(false, MemberListItemModel::MemberMutedRole);
            item->setData(accountOf(i), MemberListItemModel::MemberAccidRole);
            model.appendRow(item);
        }
        // Rows are removed in the order they were appended. After acc0 through acc4 are gone, acc5
        // sits at row 0, so the linear search stops at its first row each time. The break is
        // required because removeRow shifts every later row up by one.
        for (int i = 0; i < kMembers; ++i) {
            const QString accid = accountOf(i);
            for (int row = 0; row < model.rowCount(); ++row) {
                if (model.item(row)->data(MemberListItemModel::MemberAccidRole).toString() == accid) {
                    model.removeRow(row);
                    break;
                }
            }
        }
        QCoreApplication::processEvents();
        if (model.rowCount() != 0)
            state.SkipWithError("members left over");
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}

BENCHMARK(BM_MemberListAddRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStandardModelAddRemove)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    // Qt sees only the program name, so benchmark flags never reach it. The full argc and argv go
    // to runWithRatios. qtArgc lives for the whole of main because QApplication keeps a reference
    // to it.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // At most twice the bare model's time: members per second at least half.
    return bench::runWithRatios(argc, argv,
                                {{"memberlist_vs_qstandarditemmodel", "BM_MemberListAddRemove",
                                  "BM_BareStandardModelAddRemove", 0.5}});
}
