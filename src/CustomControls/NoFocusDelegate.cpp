/*
 * Replaces QItemDelegate's painting with a grey hover fill and a plain text draw, picked by the
 * constructor's two flags.
 */
#include "CustomControls/NoFocusDelegate.h"

#include <QPainter>

NoFocusDelegate::NoFocusDelegate(QObject *parent, bool blank, bool hoverOnly)
    : QItemDelegate(parent), m_blank(blank), m_hoverOnly(hoverOnly)
{
}

void NoFocusDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (m_blank)
        return;
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, QColor(QStringLiteral("#cbcbcb")));
    // The fill comes first, so the text is drawn over it.
    if (!m_hoverOnly)
        drawDisplay(painter, option, option.rect, index.data(Qt::DisplayRole).toString());
}
