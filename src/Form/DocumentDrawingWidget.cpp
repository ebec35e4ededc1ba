/*
 * Puts a DrawingBoard inside ui->widget, gives it the fields' starting pen and text settings, and
 * turns tool-bar clicks into board modes or into signals for the owner. m_currentPage (0-based)
 * and m_pageCount hold the page state, and showPageState derives the arrows and spin box from
 * them. With the default count of 0, both arrows end up disabled, so the owner calls setPageCount
 * before page turns mean anything. m_allDelete remembers whether clear-all was the last eraser
 * choice.
 */
#include "Form/DocumentDrawingWidget.h"

#include <QButtonGroup>
#include <QColor>

#include "CustomControls/DrawingBoard.h"
#include "ui_DocumentDrawingWidget.h"

DocumentDrawingWidget::DocumentDrawingWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DocumentDrawingWidget)
{
    m_currentPage = 0;
    ui->setupUi(this);

    m_drawingBoard = new DrawingBoard(ui->widget);
    m_drawingBoard->setMode(DrawingBoard::Pen);

    // The order matches the ids given to the radio buttons below (0 Red, 1 Blue, 2 Green, 3
    // Black). slot_penColor and slot_TextColor use a clicked id as an index into this list.
    m_colorList << QStringLiteral("#ff0000") << QStringLiteral("#00cbff") << QStringLiteral("#00ff00")
                << QStringLiteral("#000000");
    m_penColorName = QStringLiteral("#ff0000");
    m_textColorName = QStringLiteral("#ff0000");
    m_textSize = 12;
    m_penWidth = 2;
    m_allDelete = false;

    // Pushed to the board now so that its pen and text settings match these fields before any
    // color button is clicked.
    m_drawingBoard->setPenColor(QColor(m_penColorName));
    m_drawingBoard->setPenWidth(m_penWidth);
    m_drawingBoard->setTextColor(QColor(m_textColorName));
    m_drawingBoard->setTextSize(m_textSize);

    m_penColorGroup = new QButtonGroup(this);
    m_penColorGroup->setExclusive(true);
    m_penColorGroup->addButton(ui->radioButton_penRed, 0);
    m_penColorGroup->addButton(ui->radioButton_penBlue, 1);
    m_penColorGroup->addButton(ui->radioButton_penGreen, 2);
    m_penColorGroup->addButton(ui->radioButton_penBlack, 3);
    connect(m_penColorGroup, &QButtonGroup::idClicked, this,
            &DocumentDrawingWidget::slot_penColor);

    m_textColorGroup = new QButtonGroup(this);
    m_textColorGroup->setExclusive(true);
    m_textColorGroup->addButton(ui->radioButton_textRed, 0);
    m_textColorGroup->addButton(ui->radioButton_textBlue, 1);
    m_textColorGroup->addButton(ui->radioButton_TextGreen, 2);
    m_textColorGroup->addButton(ui->radioButton_textBlack, 3);
    connect(m_textColorGroup, &QButtonGroup::idClicked, this,
            &DocumentDrawingWidget::slot_TextColor);

    // Forwarded signal to signal: the panel neither hides nor deletes itself, and its owner
    // decides what closing means.
    connect(ui->toolButton_close, &QToolButton::clicked, this, &DocumentDrawingWidget::signal_close);
}

DocumentDrawingWidget::~DocumentDrawingWidget()
{
    delete ui;
}

// Modes other than 0 and 1 only do the common part below: they collapse the color bar, show
// widget_show and hide widget_hide.
void DocumentDrawingWidget::setShareMode(int mode)
{
    if (mode == 0) {
        ui->widget_spinBox->hide();
        ui->widget_4->adjustSize();
        ui->checkBox_switch->setText(QStringLiteral("进入文档"));
        ui->widget_next->hide();
        ui->widget_pre->hide();
    } else if (mode == 1) {
        ui->checkBox_switch->setChecked(true);
        ui->checkBox_switch->setText(QStringLiteral("打开白板"));
        ui->widget->setStyleSheet(QStringLiteral("QWidget#widget{background:transparent;}"));
    }
    ui->widget_color->hide();
    ui->widget_show->show();
    ui->widget_hide->hide();
}

void DocumentDrawingWidget::setPageCount(int count)
{
    m_pageCount = count;
    // With a count below 1, QSpinBox keeps its minimum as the only legal value, so the spin box
    // still reads 1.
    ui->spinBox->setRange(1, count);
    ui->label_num->setText(QStringLiteral("%1").arg(count));
    // The page index stays inside the document, whatever the count.
    m_currentPage = std::max(0, std::min(m_currentPage, count - 1));
    // For example, a count of 5 with page index 7 clamps to 4, the last page. A count of 0 gives
    // min(x, -1) = -1 and then max(0, -1) = 0.
    showPageState();
}

// This overrides the computed state only until the next showPageState, which every page turn and
// setPageCount runs.
void DocumentDrawingWidget::setPreviousEnabled(bool enabled)
{
    ui->toolButton_pre->setEnabled(enabled);
}

void DocumentDrawingWidget::setNextEnabled(bool enabled)
{
    ui->toolButton_next->setEnabled(enabled);
}

// For example, index 0 of 3 pages disables previous, enables next and shows 1. Index 2 disables
// next, because 2 < 2 fails.
void DocumentDrawingWidget::showPageState()
{
    ui->toolButton_pre->setEnabled(m_currentPage > 0);
    ui->toolButton_next->setEnabled(m_currentPage < m_pageCount - 1);
    ui->spinBox->setValue(m_currentPage + 1);
}

void DocumentDrawingWidget::mouseMoveEvent(QMouseEvent *)
{
}

// The pen shows the color bar with only the paint-color row.
void DocumentDrawingWidget::on_radioButton_pen_clicked()
{
    ui->widget_delete->hide();
    ui->widget_color->show();
    ui->widget_textColor->hide();
    ui->widget_paintColor->show();
    m_drawingBoard->setMode(DrawingBoard::Pen);
}

void DocumentDrawingWidget::on_radioButton_text_clicked()
{
    ui->widget_delete->hide();
    ui->widget_color->show();
    ui->widget_textColor->show();
    ui->widget_paintColor->hide();
    m_drawingBoard->setMode(DrawingBoard::Text);
}

void DocumentDrawingWidget::on_radioButton_delete_clicked()
{
    ui->widget_color->show();
    ui->widget_delete->show();
    ui->widget_paintColor->hide();
    ui->widget_textColor->hide();
    // After "clear all" the eraser keeps the board's tool until "erase one" is chosen again.
    if (!m_allDelete)
        m_drawingBoard->setMode(DrawingBoard::EraseOne);
}

void DocumentDrawingWidget::on_toolButton_revoke_clicked()
{
    m_drawingBoard->revoke();
}

void DocumentDrawingWidget::on_radioButton_allDelete_clicked()
{
    // The board is wiped at once. The flag makes later eraser clicks leave the board's mode as it
    // is.
    m_allDelete = true;
    m_drawingBoard->clearAll();
}

void DocumentDrawingWidget::on_radioButton_oneDalete_clicked()
{
    // This sets no board mode itself; EraseOne is applied on the next click of the eraser button.
    m_allDelete = false;
}

void DocumentDrawingWidget::slot_penColor(int id)
{
    // Ids outside the color list are ignored.
    if (id < 0 || id >= m_colorList.size())
        return;
    m_penColorName = m_colorList.at(id);
    m_drawingBoard->setPenColor(QColor(m_penColorName));
}

void DocumentDrawingWidget::slot_TextColor(int id)
{
    if (id < 0 || id >= m_colorList.size())
        return;
    m_textColorName = m_colorList.at(id);
    m_drawingBoard->setTextColor(QColor(m_textColorName));
}

void DocumentDrawingWidget::on_checkBox_switch_clicked(bool checked)
{
    // The owner changes what is shown; the switch itself stays as it was.
    ui->checkBox_switch->setChecked(!checked);
    emit signal_whiteBoardOrFileShare(checked);
}

void DocumentDrawingWidget::on_toolButton_next_clicked()
{
    // On the last index nothing changes. For example, index 1 of 3 moves to 2 and emits page
    // number 3.
    if (m_currentPage >= m_pageCount - 1)
        return;
    ++m_currentPage;
    showPageState();
    emit signal_Changepage(m_currentPage + 1);
}

void DocumentDrawingWidget::on_toolButton_pre_clicked()
{
    // The first page is the lower bound; otherwise this mirrors the next button.
    if (m_currentPage <= 0)
        return;
    --m_currentPage;
    showPageState();
    emit signal_Changepage(m_currentPage + 1);
}

// The two buttons only swap which of widget_show and widget_hide is visible, and each closes the
// color bar.
void DocumentDrawingWidget::on_toolButton_show_clicked()
{
    ui->widget_show->show();
    ui->widget_hide->hide();
    ui->widget_color->hide();
}

void DocumentDrawingWidget::on_toolButton_hide_clicked()
{
    ui->widget_show->hide();
    ui->widget_hide->show();
    ui->widget_color->hide();
}
