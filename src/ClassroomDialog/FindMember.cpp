/*
 * Runs the member search popup. searchFor fills it from a member model's name matches, and
 * addMember keeps m_ids parallel to the rows, so a row number maps to a user id.
 * slot_currentMember turns a row change into signal_search with that id. Heights grow with the row
 * count, and the base class's mouse hook is installed while the popup is shown.
 */
#include "ClassroomDialog/FindMember.h"

#include "ui_FindMember.h"

#include "CommunicationWithServer/User.h"
#include "CustomControls/MemberListItemModel.h"

#include <QSignalBlocker>

namespace {
const int kRowHeight = 26;
const int kMargins = 18;
} // namespace

FindMember::FindMember(QWidget *parent)
    : BannedTimeItem(parent),
      ui(new Ui::FindMember)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setActivateOnHook(false);
    connect(ui->listWidget, &QListWidget::currentRowChanged, this, &FindMember::slot_currentMember);
    setFixedHeight(44);
}

FindMember::~FindMember()
{
    delete ui;
}

void FindMember::addMember(const User &user)
{
    ui->listWidget->addItem(user.name());
    m_ids.append(user.id());
    // Heights are recomputed from the id count: three members give a 78-pixel list inside a
    // 96-pixel popup.
    ui->listWidget->setFixedHeight(kRowHeight * m_ids.size());
    setFixedHeight(kRowHeight * m_ids.size() + kMargins);
}

void FindMember::clearMembers()
{
    ui->listWidget->clear();
    m_ids.clear();
}

void FindMember::showNoResult()
{
    ui->listWidget->addItem(QStringLiteral("无群员搜索成果"));
    // The no-result row gets no id, so m_ids stays empty and picking that row emits nothing.
    ui->listWidget->setFixedHeight(kRowHeight);
    setFixedHeight(kRowHeight + kMargins);
}

void FindMember::slot_currentMember(int row)
{
    // The bounds check rejects the no-result row and the -1 that an emptied list reports.
    if (!m_ids.isEmpty() && row >= 0 && row < m_ids.size())
        emit signal_search(m_ids.at(row));
    hide();
}

void FindMember::searchFor(const QString &text, const QWidget *searchBox, const MemberListItemModel *model)
{
    if (text.isEmpty()) {
        hide();
        removeMouseHook();
        return;
    }
    {
        // Clearing moves the current row to -1, which is not a pick.
        const QSignalBlocker blocker(ui->listWidget);
        clearMembers();
    }
    show();
    installMouseHook();
    if (searchBox) {
        const QPoint corner = searchBox->mapToGlobal(QPoint(0, 0));
        move(corner.x() - 18, corner.y() + searchBox->height());
    }
    // Without a model there are no rows, so the no-result row shows.
    const QList<int> rows = model ? model->searchByName(text) : QList<int>();
    for (int row : rows) {
        const QModelIndex index = model->index(row, 0);
        const qint64 id = index.data(MemberListItemModel::MemberIdRole).toLongLong();
        const QString name = index.data(MemberListItemModel::MemberNameRole).toString();
        addMember(User(id, name, QString()));
    }
    if (rows.isEmpty())
        showNoResult();
}
