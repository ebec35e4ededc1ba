/*
 * Holds the member records in a vector, one row per record. It serves them through custom roles,
 * and only the head and muted roles can be written. Each change goes through the matching
 * begin/end or dataChanged calls, so the attached views stay in step. addMember, removeWhere and
 * the lookups all find a member by a linear scan over the vector. MemberSortProxy sits on top and
 * orders rows by member type without reordering the model.
 */
#include "CustomControls/MemberListItemModel.h"

void registerMemberMetaType()
{
    // A function-local static is initialised once, and the language makes that safe across
    // threads, so later calls do nothing.
    static const int id = qRegisterMetaType<MemberLsiItemStrcut>("MemberLsiItemStrcut");
    (void)id;
}

QString MemberListItemModel::defaultHeadPath()
{
    return QStringLiteral(":/OverallControl/Resources/OverallControl/touxiang.png");
}

MemberListItemModel::MemberListItemModel(QObject *parent) : QAbstractListModel(parent)
{
    registerMemberMetaType();
}

int MemberListItemModel::rowCount(const QModelIndex &) const
{
    return m_members.size();
}

QVariant MemberListItemModel::data(const QModelIndex &index, int role) const
{
    // Any row outside the vector, and any role not listed, gives an empty QVariant.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_members.size())
        return QVariant();
    const MemberLsiItemStrcut &m = m_members.at(index.row());
    switch (role) {
    case MemberIdRole:
        return QVariant::fromValue<qint64>(m.userId);
    case MemberHeadRole:
        return m.headPixmap;
    case MemberNameRole:
        return m.nickName;
    case MemberTypeRole:
        return m.memberType;
    case MemberMutedRole:
        return m.muted;
    case MemberAccidRole:
        return m.accid;
    default:
        return QVariant();
    }
}

bool MemberListItemModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Rejects an index that belongs to another model, even if its row number would fit here.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= m_members.size())
        return false;
    MemberLsiItemStrcut &m = m_members[index.row()];
    switch (role) {
    case MemberHeadRole:
        m.headPixmap = value.value<QPixmap>();
        break;
    case MemberMutedRole:
        m.muted = value.toBool();
        break;
    default:
        return false;
    }
    // An empty role list tells views that every role of the row may have changed.
    emit dataChanged(index, index, QVector<int>());
    return true;
}

void MemberListItemModel::addMember(MemberLsiItemStrcut item)
{
    // The account name is the identity. The second arrival of the same account overwrites that row
    // and keeps its head picture, so an already loaded head is not reset to the default.
    const int row = rowOfAccid(item.accid);
    if (row >= 0) {
        item.headPixmap = m_members.at(row).headPixmap;
        m_members[row] = std::move(item);
        const QModelIndex at = index(row);
        emit dataChanged(at, at, QVector<int>());
        return;
    }
    const int end = m_members.size();
    beginInsertRows(QModelIndex(), end, end);
    m_members.append(std::move(item));
    endInsertRows();
}

template <typename Match>
void MemberListItemModel::removeWhere(Match match)
{
    // The record that moves into a removed one's place is tested next, so
    // adjacent matches all go.
    for (int row = 0; row < m_members.size();) {
        if (match(m_members.at(row))) {
            beginRemoveRows(QModelIndex(), row, row);
            m_members.remove(row);
            endRemoveRows();
        } else {
            ++row;
        }
    }
}

void MemberListItemModel::removeMemberByAccid(const QString &accid)
{
    removeWhere([&accid](const MemberLsiItemStrcut &m) { return m.accid == accid; });
}

void MemberListItemModel::removeMemberById(qint64 id)
{
    removeWhere([id](const MemberLsiItemStrcut &m) { return m.userId == id; });
}

int MemberListItemModel::rowOfAccid(const QString &accid) const
{
    for (int row = 0; row < m_members.size(); ++row) {
        if (m_members.at(row).accid == accid)
            return row;
    }
    return -1;
}

int MemberListItemModel::rowOfId(qint64 id) const
{
    for (int row = 0; row < m_members.size(); ++row) {
        if (m_members.at(row).userId == id)
            return row;
    }
    return -1;
}

QList<int> MemberListItemModel::searchByName(const QString &text) const
{
    QList<int> rows;
    // The scan stops once 8 rows are found. An empty text matches every name, because
    // QString::contains returns true for an empty string.
    for (int row = 0; row < m_members.size() && rows.size() < kMaxSearchRows; ++row) {
        if (m_members.at(row).nickName.contains(text, Qt::CaseSensitive))
            rows.append(row);
    }
    return rows;
}

MemberSortProxy::MemberSortProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Rows are compared by the member-type role, and dynamic sorting re-sorts them as the source
    // changes. The descending sort places type 2 above type 1 above type 0.
    setSortRole(MemberListItemModel::MemberTypeRole);
    setDynamicSortFilter(true);
    sort(0, Qt::DescendingOrder);
}

bool MemberSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // A row with no type reads as 0 and sorts with the ordinary members.
    const int a = left.data(sortRole()).toInt();
    const int b = right.data(sortRole()).toInt();
    if (a != b)
        return a < b;
    // The descending sort asks lessThan(right, left): a later source row
    // "less" keeps equal types in the model's order.
    return left.row() > right.row();
}
