/*
 * Shows and edits the class blacklist. The session's Signal_DisIDIP arrives through
 * CrossThread::connect, and slot_DisIDIP rebuilds the ID model and m_idList together. The table
 * draws that model, and a side scroll bar mirrors the table's own hidden one. Ticks are
 * "true"/"false" text in column 0; the select-all box shows whether any row is ticked and, when
 * clicked, sets every row. "解除选中" sends a lift for each ticked row, removes the rows that were
 * sent, and closes only when all were sent.
 */
#include "ClassroomDialog/SealedMerberForm.h"
#include "ui_SealedMerberForm.h"

#include <QDebug>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

#include "ClassroomDialog/SealedItem.h"
#include "Common/CrossThread.h"
#include "CommunicationWithServer/ClassSever.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/QLineDelegate.h"
#include "CustomControls/Theme.h"

namespace {

constexpr int kColumns = 4;
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// QVariant reads "true" as true and "false" or empty text as false; a missing item counts as
// unticked.
bool isTicked(const QStandardItem *item)
{
    return item && item->data(Qt::DisplayRole).toBool();
}

} // namespace

SealedMerberForm::SealedMerberForm(QWidget *parent)
    : BaseDialog(parent), ui(std::make_unique<Ui::SealedMerberForm>())
{
    ui->setupUi(this);
    // Nobody keeps a closed blacklist: it frees itself.
    setAttribute(Qt::WA_DeleteOnClose);
    slot_changeThemeColor(currentThemeColor());

    // The IP model gets its columns but is never given a view.
    m_ipModel = new QStandardItemModel(this);
    m_idModel = new QStandardItemModel(this);
    m_ipModel->setColumnCount(kColumns);
    ui->tableView_ID->setModel(m_idModel);
    m_idModel->setColumnCount(kColumns);

    QTableView *table = ui->tableView_ID;
    // The style's smallest section would widen the 30-pixel tick column.
    table->horizontalHeader()->setMinimumSectionSize(0);
    // Tick, nickname, date and time, in the column order slot_DisIDIP fills.
    const int widths[kColumns] = {30, 80, 80, 62};
    for (int c = 0; c < kColumns; ++c)
        table->setColumnWidth(c, widths[c]);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setItemDelegate(new QLineDelegate(table));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::MultiSelection);

    QScrollBar *hidden = table->verticalScrollBar();
    connect(hidden, &QScrollBar::valueChanged, this, &SealedMerberForm::slot_setValueID);
    connect(hidden, &QScrollBar::rangeChanged, this, &SealedMerberForm::slot_setRangID);
    connect(ui->verticalScrollBar_ID, &QScrollBar::valueChanged, this, &SealedMerberForm::slot_setVerValueID);
    // Without a session no rows ever arrive and the table stays empty.
    if (const auto session = ClassSever::instance())
        CrossThread::connect(session.get(), &ClassSever::Signal_DisIDIP, this, &SealedMerberForm::slot_DisIDIP);
    // Each setData made by on_checkBox_ID_clicked also comes back here, and the recomputed state
    // then matches the click.
    connect(m_idModel, &QStandardItemModel::itemChanged, this, &SealedMerberForm::slot_checkBoxStateChangedID);
}

SealedMerberForm::~SealedMerberForm() = default;

void SealedMerberForm::slot_checkBoxStateChangedID(QStandardItem *item)
{
    if (!item || item->column() != 0)
        return;
    // Starts from the changed item so the scan stops at the first tick: the box ends checked when
    // any row is ticked and unchecked only when none is.
    bool any = isTicked(item);
    for (int row = 0; !any && row < m_idModel->rowCount(); ++row)
        any = isTicked(m_idModel->item(row, 0));
    ui->checkBox_ID->setChecked(any);
}

void SealedMerberForm::slot_checkBoxStateChangedIP(QStandardItem *) {}

void SealedMerberForm::on_checkBox_ID_clicked(bool checked)
{
    // The text changes in place: the row's id stays with its item.
    for (int row = 0; row < m_idModel->rowCount(); ++row)
        if (QStandardItem *item = m_idModel->item(row, 0))
            item->setData(checked ? kTrue : kFalse, Qt::DisplayRole);
}

void SealedMerberForm::on_checkBox_IP_clicked(bool checked)
{
    for (int row = 0; row < m_ipModel->rowCount(); ++row)
        if (QStandardItem *item = m_ipModel->item(row, 0))
            item->setData(checked ? kTrue : kFalse, Qt::DisplayRole);
}

void SealedMerberForm::on_pushButton_cancel_clicked()
{
    close();
}

void SealedMerberForm::slot_setValueID(int value)
{
    // Mirrors the hidden bar into the side bar; that sets off slot_setVerValueID, which finds
    // equal values and stops the loop.
    ui->verticalScrollBar_ID->setValue(value);
}

void SealedMerberForm::slot_setRangID(int min, int max)
{
    // The side bar's range follows the table's so both cover the same rows.
    ui->verticalScrollBar_ID->setRange(min, max);
}

void SealedMerberForm::slot_setVerValueID(int value)
{
    // The side bar stands in for the table's own: moving it scrolls the
    // table (equal values end the round trip).
    QScrollBar *hidden = ui->tableView_ID->verticalScrollBar();
    if (hidden->value() != value)
        hidden->setValue(value);
}

void SealedMerberForm::slot_setValueIP(int) {}
void SealedMerberForm::slot_setRangIP(int, int) {}
void SealedMerberForm::slot_setVerValueIP(int) {}

void SealedMerberForm::on_pushButton_clearSealed_clicked()
{
    // Any tab but the first is handled as the IP list: its ticked rows are dropped locally,
    // nothing is sent, and the dialog closes.
    if (ui->tabWidget_ID->currentIndex() != 0) {
        dropTickedIps();
        close();
        return;
    }
    // If any lift was unsent, the sent rows are already gone and the unsent ones stay ticked
    // behind the retry message.
    if (liftTickedIds()) {
        close();
        return;
    }
    auto *box = new BaseTipWidget;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setFixedSize(389, 208);
    box->setMessage(QStringLiteral("发送失败，请重试"));
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

// The index advances only on a skip or a failure, because a removal moves the next row into the
// current slot. Example: rows A, B, C with A and C ticked and both sent: A goes at 0, B is
// skipped, and C goes at 1.
bool SealedMerberForm::liftTickedIds()
{
    const auto session = ClassSever::instance();
    bool allSent = true;
    int row = 0;
    while (row < m_idModel->rowCount()) {
        QStandardItem *item = m_idModel->item(row, 0);
        if (!isTicked(item)) {
            ++row;
            continue;
        }
        const qint64 id = item->data(Qt::UserRole).toLongLong();
        // Without a session every lift counts as unsent, so every ticked row stays.
        if (session && session->ReportDisableEnter(id, false)) {
            m_idModel->removeRow(row);
            // Removed at the same index, so m_idList keeps matching the model's rows in order.
            m_idList.removeAt(row);
            continue; // the rows below moved up
        }
        qWarning() << "SealedMerberForm: lifting the ban of" << id << "was not sent";
        allSent = false;
        ++row;
    }
    return allSent;
}

void SealedMerberForm::dropTickedIps()
{
    int row = 0;
    while (row < m_ipModel->rowCount()) {
        if (isTicked(m_ipModel->item(row, 0))) {
            m_ipModel->removeRow(row);
            if (row < m_ipList.size())
                m_ipList.removeAt(row);
        } else {
            ++row;
        }
    }
}

void SealedMerberForm::slot_DisIDIP(const DisableIDUserList &ids, const DisableIPUserList &)
{
    // Each delivery is the whole list.
    m_idModel->removeRows(0, m_idModel->rowCount());
    m_idList.clear();
    for (int row = 0; row < ids.size(); ++row) {
        const ClientProtocol::DisableIDUserInfo &info = ids.at(row);
        m_idList.append(info.user_id);
        // Rows start unticked, and the id rides on the tick item under Qt::UserRole, where
        // liftTickedIds reads it.
        auto *tick = new QStandardItem(kFalse);
        tick->setData(info.user_id, Qt::UserRole);
        m_idModel->setItem(row, 0, tick);
        m_idModel->setItem(row, 1, new QStandardItem(info.nick));
        m_idModel->setItem(row, 2, new QStandardItem(SealedItem::banDate(info.start_time)));
        m_idModel->setItem(row, 3, new QStandardItem(SealedItem::banTime(info.start_time)));
    }
    // Rebuilt rows are all unticked, so the select-all box is cleared to match.
    ui->checkBox_ID->setChecked(false);
    ui->tableView_ID->viewport()->update();
}

void SealedMerberForm::slot_changeThemeColor(const QString &color)
{
    ui->widget_top->setStyleSheet(QStringLiteral("QWidget#widget_top{background:%1;border-top-left-radius:4px;"
                                                 "border-top-right-radius:4px;border-bottom-left-radius:0px;"
                                                 "border-bottom-right-radius:0px;}")
                                      .arg(color));
}
