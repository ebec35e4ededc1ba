/*
 * Paints a centred check box in column 0 and centred text in columns 1 to 3, and turns clicks and
 * keys on column 0 into a setData of the negated display value. A hidden, style-sheeted QCheckBox
 * lends its style to the painted boxes; checkBoxRect ties the painted square to the area that
 * accepts clicks.
 */
#include "CustomControls/QLineDelegate.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTableView>

namespace {

const char *const kCheckBoxStyle =
    "QCheckBox::indicator{width:14px;height:14px;}"
    "QCheckBox::indicator:unchecked{image:url(:/Login/Resources/Login/login_check_N_defalut.png);}"
    "QCheckBox::indicator:unchecked:hover{image:url(:/Login/Resources/Login/login_check_N_hover.png);}"
    "QCheckBox::indicator:unchecked:pressed{image:url(:/Login/Resources/Login/login_check_N_pressed.png);}"
    "QCheckBox::indicator:checked{image:url(:/Login/Resources/Login/login_check_Y_defalut.png);}"
    "QCheckBox::indicator:checked:hover{image:url(:/Login/Resources/Login/login_check_Y_hover.png);}"
    "QCheckBox::indicator:checked:pressed{image:url(:/Login/Resources/Login/login_check_Y_pressed3.png);}";

} // namespace

QLineDelegate::QLineDelegate(QTableView *view)
    : QStyledItemDelegate(view), m_view(view), m_checkBox(std::make_unique<QCheckBox>())
{
    m_checkBox->setObjectName(QStringLiteral("test"));
    m_checkBox->setStyleSheet(QString::fromUtf8(kCheckBoxStyle));
}

QLineDelegate::~QLineDelegate() = default;

QRect QLineDelegate::checkBoxRect(const QRect &cell)
{
    QStyleOptionButton button;
    const QRect indicator = QApplication::style()->subElementRect(QStyle::SE_CheckBoxIndicator, &button);
    // A default option yields the style's plain indicator size. Example: a 100×30 cell at the
    // origin with a 13×13 indicator gives top-left (50−6, 15−6) = (44, 9), the integer halves
    // rounding down.
    const QPoint topLeft(cell.x() + cell.width() / 2 - indicator.width() / 2,
                         cell.y() + cell.height() / 2 - indicator.height() / 2);
    return QRect(topLeft, indicator.size());
}

void QLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::DisplayRole);
    switch (index.column()) {
    case 0: {
        QStyleOptionButton button;
        button.initFrom(m_checkBox.get());
        // The state is set outright, so hover, press and focus never show; only enabled and on/off
        // do.
        button.state = QStyle::State_Enabled | (value.toBool() ? QStyle::State_On : QStyle::State_Off);
        button.rect = checkBoxRect(option.rect);
        m_checkBox->style()->drawControl(QStyle::CE_CheckBox, &button, painter, m_checkBox.get());
        break;
    }
    case 1:
    case 2:
    case 3:
        // Drawn with the application palette and always enabled, so selected rows look like the
        // others.
        QApplication::style()->drawItemText(painter, option.rect, Qt::AlignCenter, QApplication::palette(), true,
                                            value.toString());
        break;
    default:
        break;
    }
}

bool QLineDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    // Only the check-box column holds a value to toggle; the text columns
    // keep their text.
    if (index.column() != 0 || !model)
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Clicks outside the square and other buttons fall through to the view.
        if (mouse->button() != Qt::LeftButton || !checkBoxRect(option.rect).contains(mouse->pos()))
            return false;
        // A double click on the square is swallowed without toggling, so the view does not act on
        // it; only a release toggles.
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    const bool checked = index.data(Qt::DisplayRole).toBool();
    // The model decides: its setData result is returned, and the painted state follows only what
    // the model's display role then reports.
    return model->setData(index, !checked, Qt::EditRole);
}
