#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVector>

// One online member of the lesson's chat room, as the member list shows it.
// A value type; whoever builds one sets every field.
struct MemberLsiItemStrcut {
    qint64 userId = 0;     // the member's user id
    int memberType = 0;    // 1 the room's creator, 2 a room manager, 0 an ordinary member
    QPixmap headPixmap;    // the head shown in the row (the default picture until the own one arrives)
    QString nickName;      // shown in the row and searched
    QString headUrl;       // the member's head-image URL; no role gives it
    bool muted = false;    // muted in the chat room
    int onlineState = 0;   // 1 for every listed member
    QString accid;         // the member's IM account
};
Q_DECLARE_METATYPE(MemberLsiItemStrcut)

// Registers MemberLsiItemStrcut under its own name for queued connections.
// Any thread, any number of times.
void registerMemberMetaType();

// The lesson's online members in arrival order, one record per IM account.
// GUI thread only.
class MemberListItemModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum MemberRole {
        MemberIdRole = Qt::UserRole, // 256, userId (qint64)
        MemberHeadRole,              // 257, headPixmap (settable)
        MemberNameRole,              // 258, nickName
        MemberTypeRole,              // 259, memberType
        MemberMutedRole,             // 260, muted (settable)
        MemberAccidRole              // 261, accid
    };
    Q_ENUM(MemberRole)

    // The picture a member shows until the own one has been loaded.
    static QString defaultHeadPath();

    explicit MemberListItemModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Roles 257 and 260 only: one dataChanged for the index, with no roles.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // Appends an account not listed yet; a listed one gets the new record in
    // its row, keeping the head picture the row already shows (the member
    // list and a member-entered answer may both bring a member).
    void addMember(MemberLsiItemStrcut item);
    // Remove every record of the account (or id); nothing is announced when
    // nothing matched.
    void removeMemberByAccid(const QString &accid);
    void removeMemberById(qint64 id);
    // The first row of the account (or id), -1 when it is not listed.
    int rowOfAccid(const QString &accid) const;
    int rowOfId(qint64 id) const;
    // Rows whose name contains text (case-sensitive), ascending, at most 8.
    QList<int> searchByName(const QString &text) const;

    static constexpr int kMaxSearchRows = 8;

private:
    template <typename Match>
    void removeWhere(Match match);

    QVector<MemberLsiItemStrcut> m_members;
};

// The member list's order: greater member type first, equal types in the
// model's order, kept while members come and go.
class MemberSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit MemberSortProxy(QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
