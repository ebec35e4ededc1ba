#pragma once

#include <QItemDelegate>

// Paints item-view entries without a focus rectangle, check mark or
// decoration. blank: paints nothing at all (the entries are widgets).
// hoverOnly: paints only the grey fill under the pointer. Otherwise the fill
// and the entry's text, with the selection highlight.
class NoFocusDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    NoFocusDelegate(QObject *parent, bool blank, bool hoverOnly);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool m_blank;
    bool m_hoverOnly;
};
