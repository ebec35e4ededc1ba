#pragma once

#include <QStyledItemDelegate>

#include <memory>

class QCheckBox;
class QTableView;

// The delegate of a table of checkable rows: column 0 is a check box centred
// in its cell (the display role read as a bool), toggled by a left click on
// it or by Space/Select; columns 1 to 3 are centred text; other columns stay
// empty. No background, selection or focus is drawn.
class QLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The view becomes the delegate's parent.
    explicit QLineDelegate(QTableView *view);
    ~QLineDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The check box's square: the style's indicator size centred in the cell.
    static QRect checkBoxRect(const QRect &cell);

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QTableView *m_view;
    // Never shown: its style sheet gives the painted check boxes their look.
    std::unique_ptr<QCheckBox> m_checkBox;
};
