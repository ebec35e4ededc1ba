/*
 * Draws each member row by hand from the model's roles rather than from the display text. shirtFor
 * maps member type 1 to the blue shirt and 2 to the red one; every other type gets a null pixmap,
 * which is skipped. Pictures and text are placed at fixed offsets from the row's left edge. The
 * base delegate's paint runs last, with a copy of the option.
 */
#include "CustomControls/MemberDelegate.h"

#include <QPainter>
#include <QPixmap>

#include "CustomControls/MemberListItemModel.h"

namespace {

QPixmap shirtFor(int memberType)
{
    switch (memberType) {
    case 1:
        return QPixmap(QStringLiteral(":/ClassRight/Resources/ClassHall/ClassRight/blue_T_shirt.png"));
    case 2:
        return QPixmap(QStringLiteral(":/ClassRight/Resources/ClassHall/ClassRight/red_T_shirt.png"));
    default:
        return QPixmap();
    }
}

} // namespace

MemberDelegate::MemberDelegate(QObject *parent) : QItemDelegate(parent) {}

// Only the height is fixed; the width follows the view, so the delegate never asks for horizontal
// scrolling.
QSize MemberDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kRowHeight);
}

void MemberDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    const QRect r = option.rect;
    const QPixmap shirt = shirtFor(index.data(MemberListItemModel::MemberTypeRole).toInt());

    if (opt.state & QStyle::State_HasFocus) {
        painter->fillRect(r, QColor(0xe8, 0xe8, 0xe8));
        // Cleared in the copy only, so the base paint at the end draws no focus frame over the
        // custom fill.
        opt.state &= ~QStyle::State_HasFocus;
    }
    // When the row has both focus and hover, the hover fill is painted over the focus fill, so the
    // hover colour shows.
    if (opt.state & QStyle::State_MouseOver)
        painter->fillRect(r, QColor(0xf2, 0xf2, 0xf2));

    const QPixmap head = index.data(MemberListItemModel::MemberHeadRole).value<QPixmap>();
    if (!head.isNull())
        painter->drawPixmap(r.left() + 25, r.top() + 8,
                            head.scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (!shirt.isNull())
        painter->drawPixmap(r.left() + 40, r.top() + 20, shirt);

    QRect nameRect = r;
    nameRect.setLeft(r.left() + 66);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(MemberListItemModel::MemberNameRole).toString());

    if (index.data(MemberListItemModel::MemberMutedRole).toBool()) {
        QRect mutedRect = r;
        // Counted from the viewport's left edge, as the list is one column.
        mutedRect.setLeft(r.width() - 50);
        painter->drawText(mutedRect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("已禁言"));
    }

    QItemDelegate::paint(painter, opt, index);
}
