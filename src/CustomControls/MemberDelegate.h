#pragma once

#include <QItemDelegate>

// Paints one row of the lesson's member list from the member model's roles:
// the hover or focus fill, the head (26×26), the shirt of the room's creator
// or managers over it, the name and, for a muted member, "已禁言". Every row is
// 40 pixels high. It keeps no state and leaves the painter as it found it.
class MemberDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;

    explicit MemberDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
