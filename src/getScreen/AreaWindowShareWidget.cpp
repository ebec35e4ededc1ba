/*
 * Drives the share frame: input on the move handle and on the bordered area reaches eventFilter,
 * which either drags the whole window or resizes it through ShareGeometry, and each drag or resize
 * ends in reportArea emitting the shared rectangle. All of these read one shared piece of state,
 * the window's own geometry, and areaOnScreen derives the area from it by removing the handle row
 * (area shares only) and the toolbar row. updateShape recomputes where the frame takes input after
 * each show, resize and tool switch. setShareMode must run before placeAround, since it creates
 * the board and fixes whether a handle row exists.
 */
#include "getScreen/AreaWindowShareWidget.h"

#include "ui_AreaWindowShareWidget.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "CustomControls/DrawingBoard.h"
#include "CustomControls/Theme.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "getScreen/ShareGeometry.h"
#include "platform/screen/ScreenSource.h"

namespace {
// Height of the toolbar row under the area; placeAround gives widget_bar exactly this height, so
// the subtraction in areaOnScreen and updateShape matches the layout.
constexpr int ToolbarRow = 41;
// Height of the move-handle row above the area, counted only in area shares (see handleRow).
constexpr int HandleHeight = 7;
// Border width in px, used both in the area's style sheet and for the input ring cut in
// updateShape, so the two stay aligned.
constexpr int Border = 3;

// User-input event types; in a window share the filter returns true for these, so the handle and
// the area themselves never act on them.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}
} // namespace

// Without a source m_screen stays invalid and m_compositing false; the clamping code checks
// isValid and then uses the area itself as the bound.
AreaWindowShareWidget::AreaWindowShareWidget(qxscreen::ScreenSource *source, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AreaWindowShareWidget)
    , m_source(source)
    , m_screen(source ? source->primaryScreenRect() : QRect())
    , m_compositing(source && source->compositing())
{
    ui->setupUi(this);
    // The frame is placed exactly, however small the share.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // Tool, frameless and on top, so the frame floats over whatever is being shared.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // Both the handle and the area are driven from eventFilter, not from their own handlers.
    ui->label_move->installEventFilter(this);
    ui->widget_area->installEventFilter(this);
    // With tracking on, button-less moves reach the filter, so the resize cursor follows the
    // pointer over the border.
    ui->widget_area->setMouseTracking(true);

    // The tool panels stay hidden until the annotation switch or a tool button shows them.
    ui->widget_color->hide();
    ui->widget_delete->hide();
    ui->widget_drawBoard->hide();
    ui->widget_toolbar->setMinimumWidth(86);
    ui->widget_toolbar->setMaximumWidth(86);

    // Indexed by the button ids below (0 red, 1 blue, 2 green, 3 black); slot_penColor and
    // slot_TextColor read it by id.
    m_colours = QStringList{QStringLiteral("#ff0000"), QStringLiteral("#00cbff"), QStringLiteral("#00ff00"),
                            QStringLiteral("#000000")};

    m_penGroup = new QButtonGroup(this);
    m_penGroup->addButton(ui->radioButton_penRed, 0);
    m_penGroup->addButton(ui->radioButton_penBlue, 1);
    m_penGroup->addButton(ui->radioButton_penGreen, 2);
    m_penGroup->addButton(ui->radioButton_penBlack, 3);
    m_textGroup = new QButtonGroup(this);
    m_textGroup->addButton(ui->radioButton_textRed, 0);
    m_textGroup->addButton(ui->radioButton_textBlue, 1);
    m_textGroup->addButton(ui->radioButton_TextGreen, 2);
    m_textGroup->addButton(ui->radioButton_textBlack, 3);
    connect(m_penGroup, &QButtonGroup::idClicked, this, &AreaWindowShareWidget::slot_penColor);
    connect(m_textGroup, &QButtonGroup::idClicked, this,
            &AreaWindowShareWidget::slot_TextColor);

    // A translucent area shows black over the share without a compositor.
    if (!m_compositing) {
        ui->radioButton_Drawingboard->setEnabled(false);
        ui->radioButton_Drawingboard->setToolTip(QStringLiteral("画板需要桌面合成"));
    }
    // 0 means no edge is grabbed; resizeTo ignores moves until a press sets OnEdge.
    m_edgeFlags = 0;
}

AreaWindowShareWidget::~AreaWindowShareWidget() = default;

void AreaWindowShareWidget::setShareMode(int mode)
{
    // A window share has no handle; handleRow also returns 0 for mode 0, so the geometry leaves
    // out the row.
    if (mode == 0) {
        ui->label_move->hide();
        ui->widget_move->hide();
    }
    m_mode = mode;
    // Made after the frame's filter, so the board sees the area's events
    // first.
    m_board = new DrawingBoard(ui->widget_area);
    // Initial board state: first page, pen and text colours from the members, pen width 2, mode 0
    // (no drawing until a tool is chosen).
    ui->stackedWidget->setCurrentIndex(0);
    m_board->setPenColor(QColor(m_penColor));
    m_board->setPenWidth(2);
    m_board->setTextColor(QColor(m_textColor));
    m_board->setTextSize(m_textSize);
    m_board->setMode(0);
    styleArea(false);
    ui->label_move->setStyleSheet(
        QStringLiteral("image:url(:/Share/Resources/ClassHall/Share/Moving_block1.png);background:%1;")
            .arg(currentThemeColor()));
    updateShape();
}

int AreaWindowShareWidget::handleRow() const
{
    // A 7-px handle row exists only in an area share.
    return m_mode == 1 ? HandleHeight : 0;
}

void AreaWindowShareWidget::placeAround(QRect rect)
{
    // The capture thread posts its window changes here.
    Q_ASSERT(QThread::currentThread() == thread());
    // Fixed before the geometry is set, so the layout gives the bar exactly the row that
    // frameGeometry added.
    ui->widget_bar->setFixedHeight(ToolbarRow);
    setGeometry(ShareGeometry::frameGeometry(rect, handleRow(), ToolbarRow));
    updateShape();
}

QRect AreaWindowShareWidget::areaOnScreen() const
{
    // For example, geometry (100, 200, 500, 448) in an area share gives (100, 207, 500, 400): 7 px
    // of handle above and 41 px of toolbar below are removed.
    const QRect g = geometry();
    return QRect(g.x(), g.y() + handleRow(), g.width(), g.height() - handleRow() - ToolbarRow);
}

// ---------------------------------------------------------------------------
// Mouse

bool AreaWindowShareWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Only the handle and the area are handled here; every other watched object goes to the base
    // class.
    if (watched != ui->label_move && watched != ui->widget_area)
        return QWidget::eventFilter(watched, event);
    if (m_mode == 0) {
        // The frame only follows a shared window: its input is the board's
        // alone. Layout, paint and the like go on as usual.
        return isInput(event->type());
    }
    if (watched == ui->label_move) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton) {
                // The drag is incremental: each move shifts the window by the distance from this
                // point, which is then advanced.
                m_lastDrag = e->globalPos();
                m_dragging = true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_dragging) {
                m_dragging = false;
                reportArea();
            }
            break;
        case QEvent::MouseMove: {
            const QPoint current = static_cast<QMouseEvent *>(event)->globalPos();
            setCursor(Qt::SizeAllCursor);
            if (m_dragging) {
                // The shared rectangle stays on the screen.
                const QRect shared = areaOnScreen().adjusted(5, 5, -5, -5);
                QPoint delta = current - m_lastDrag;
                // Clamping applies only when the rectangle fits on the screen. Example: with
                // screen left 0, shared left 3 and a move of -10, moved left is -7, so 7 is added
                // and the window moves by -3, which puts the left edge at 0.
                if (m_screen.isValid() && shared.width() <= m_screen.width() && shared.height() <= m_screen.height()) {
                    const QRect moved = shared.translated(delta);
                    delta.rx() += std::max(0, m_screen.left() - moved.left())
                                  - std::max(0, moved.right() - m_screen.right());
                    delta.ry() += std::max(0, m_screen.top() - moved.top())
                                  - std::max(0, moved.bottom() - m_screen.bottom());
                }
                move(pos() + delta);
                // Advanced to the cursor, not to the clamped position, so while clamped the cursor
                // slides ahead of the handle.
                m_lastDrag = current;
            }
            break;
        }
        default:
            break;
        }
        // The handle label still gets every event; the filter only watches it.
        return false;
    }
    // On the area, presses, releases and moves are consumed here; the board, which is filtered
    // first, has already seen them.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        areaMousePress(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseButtonRelease:
        areaMouseRelease(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseMove:
        areaMouseMove(static_cast<QMouseEvent *>(event)->globalPos());
        return true;
    case QEvent::HoverMove:
        // A hover carries a local position, which is mapped to global coordinates to match the
        // press and move paths.
        updateResizeCursor(ui->widget_area->mapToGlobal(static_cast<QHoverEvent *>(event)->pos()));
        return true;
    default:
        return false;
    }
}

void AreaWindowShareWidget::areaMousePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Every left press starts a resize; whether anything changes is decided by the edge flags,
    // which resizeTo checks.
    m_resizing = true;
    m_edgeFlags = ShareGeometry::edgeFlags(areaOnScreen(), event->globalPos());
}

void AreaWindowShareWidget::areaMouseMove(const QPoint &global)
{
    if (m_resizing)
        resizeTo(global);
    updateResizeCursor(global);
}

void AreaWindowShareWidget::areaMouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Every left release reports, even when the press was not on an edge and nothing changed.
    m_resizing = false;
    reportArea();
    m_edgeFlags = 0;
}

void AreaWindowShareWidget::updateResizeCursor(const QPoint &global)
{
    const std::optional<Qt::CursorShape> shape =
        ShareGeometry::resizeCursor(ShareGeometry::edgeFlags(areaOnScreen(), global));
    // m_resizeCursor records that this method set the cursor, so unsetCursor runs once on leaving
    // an edge, not on every move.
    if (shape) {
        setCursor(*shape);
        m_resizeCursor = true;
    } else if (m_resizeCursor) {
        unsetCursor();
        m_resizeCursor = false;
    }
}

void AreaWindowShareWidget::resizeTo(const QPoint &global)
{
    if (!(m_edgeFlags & ShareGeometry::OnEdge))
        return;
    // Without a screen rectangle the area itself is the bound passed to resizeToPoint.
    const QRect screen = m_screen.isValid() ? m_screen : QRect(areaOnScreen());
    const QRect a = ShareGeometry::resizeToPoint(areaOnScreen(), m_edgeFlags, global, screen);
    // The window is rebuilt around the new area, with the handle row above and the toolbar row
    // below; the QPoint pair form keeps right and bottom inclusive.
    setGeometry(QRect(QPoint(a.left(), a.top() - handleRow()), QPoint(a.right(), a.bottom() + ToolbarRow)));
    ui->widget_area->update();
    update();
}

void AreaWindowShareWidget::reportArea()
{
    const QRect screen = m_screen.isValid() ? m_screen : areaOnScreen();
    const std::optional<QRect> r = ShareGeometry::areaReport(areaOnScreen(), screen);
    // When areaReport yields nothing, no signal is emitted and the receiver keeps its last
    // rectangle.
    if (!r)
        return;
    emit signal_sendPos(uint(r->x()), uint(r->y()), uint(r->width()), uint(r->height()));
}

// ---------------------------------------------------------------------------
// Look and shape

void AreaWindowShareWidget::styleArea(bool annotating)
{
    // Alpha 1 of 255: the area looks clear but takes the pointer for drawing.
    const QString background = annotating ? QStringLiteral("rgba(255, 255, 255, 1)") : QStringLiteral("transparent");
    // The 3-px theme-coloured border is drawn on widget_area itself; only the background changes
    // with annotation.
    ui->widget_area->setStyleSheet(QStringLiteral("QWidget#widget_area{border:%1px solid %2;background:%3;}")
                                       .arg(Border)
                                       .arg(currentThemeColor(), background));
}

void AreaWindowShareWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateShape();
}

void AreaWindowShareWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The panels have their places only now.
    updateShape();
    // The window reaches the X server with the show that follows this
    // event; its input region is set again once it is there.
    if (m_compositing)
        QTimer::singleShot(0, this, &AreaWindowShareWidget::updateShape);
}

void AreaWindowShareWidget::updateShape()
{
    // Geometries of the panels as the layouts place them now.
    for (QWidget *w : findChildren<QWidget *>())
        if (w->layout())
            w->layout()->activate();
    const QRect area(0, handleRow(), width(), height() - handleRow() - ToolbarRow);
    QRegion shape;
    // With the board visible the whole area takes input. Otherwise only a Border-wide ring does;
    // for example, a 500x400 area leaves a ring around an inner 494x394 hole.
    if (ui->widget_drawBoard->isVisibleTo(this))
        shape += area;
    else
        shape += QRegion(area).subtracted(QRegion(area.adjusted(Border, Border, -Border, -Border)));
    auto add = [&](QWidget *w) {
        if (w->isVisibleTo(this))
            shape += QRect(w->mapTo(this, QPoint(0, 0)), w->size());
    };
    add(ui->label_move);
    add(ui->widget_toolbar);
    add(ui->widget_drawBoard);
    // The colour sub-panels count only while their container bar is visible.
    if (ui->widget_color->isVisibleTo(this)) {
        add(ui->widget_paintColor);
        add(ui->widget_textColor);
        add(ui->widget_delete);
    }
    if (m_compositing && m_source) {
        // Translucent pixels show what lies beneath: only input is cut, and
        // only once the frame has a window (the show sets it).
        if (!testAttribute(Qt::WA_WState_Created))
            return;
        // The region is sent in device pixels. At ratio 1.5 the rectangle (0, 7, 3, 400) becomes
        // (0, 10, 5, 601) once widened to whole pixels.
        const qreal ratio = devicePixelRatioF();
        QRegion device;
        for (const QRect &r : shape)
            device += QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect();
        if (m_source->setInputRegion(winId(), device)) {
            // A mask left by an earlier fallback is removed, because the input region now does the
            // cutting and a mask would hide the frame too.
            if (!mask().isEmpty())
                clearMask();
            return;
        }
    }
    // Fallback when there is no compositor or the source refuses: the mask cuts both what is drawn
    // and where input lands.
    setMask(shape);
}

// ---------------------------------------------------------------------------
// Tools

void AreaWindowShareWidget::on_radioButton_Drawingboard_clicked()
{
    if (!m_board)
        return;
    // Toggles annotation. Turning it on is refused without a compositor; turning it off also hides
    // the colour bar and returns the board to mode 0.
    if (ui->widget_drawBoard->isHidden()) {
        if (!m_compositing)
            return;
        styleArea(true);
        ui->widget_drawBoard->show();
        m_board->setMode(1);
    } else {
        styleArea(false);
        ui->widget_drawBoard->hide();
        ui->widget_color->hide();
        m_board->setMode(0);
    }
    updateShape();
}

void AreaWindowShareWidget::on_radioButton_pen_clicked()
{
    ui->widget_delete->hide();
    ui->widget_color->show();
    ui->widget_paintColor->show();
    ui->widget_textColor->hide();
    if (m_board)
        m_board->setMode(1);
    // Choosing the pen clears the cleared-all flag, which lets the delete tool switch the board to
    // mode 3 again.
    m_clearedAll = false;
    updateShape();
}

void AreaWindowShareWidget::on_radioButton_text_clicked()
{
    ui->widget_delete->hide();
    ui->widget_color->show();
    ui->widget_paintColor->hide();
    ui->widget_textColor->show();
    if (m_board)
        m_board->setMode(2);
    updateShape();
}

void AreaWindowShareWidget::on_radioButton_delete_clicked()
{
    ui->widget_delete->show();
    ui->widget_color->show();
    ui->widget_paintColor->hide();
    ui->widget_textColor->hide();
    // After a clear-all the eraser mode is not set until the pen has been chosen again.
    if (m_board && !m_clearedAll)
        m_board->setMode(3);
    updateShape();
}

void AreaWindowShareWidget::on_radioButton_clear_clicked()
{
    if (m_board)
        m_board->clearAll();
    m_clearedAll = true;
}

void AreaWindowShareWidget::on_radioButton_allDelete_clicked()
{
    if (m_board)
        m_board->clearAll();
    m_clearedAll = true;
}

void AreaWindowShareWidget::on_toolButton_revoke_clicked()
{
    if (m_board)
        m_board->revoke();
}

void AreaWindowShareWidget::slot_penColor(int id)
{
    // Ids outside the colour list are ignored; the groups only use 0–3.
    if (id < 0 || id >= m_colours.size())
        return;
    m_penColor = m_colours.at(id);
    if (m_board)
        m_board->setPenColor(QColor(m_penColor));
}

void AreaWindowShareWidget::slot_TextColor(int id)
{
    if (id < 0 || id >= m_colours.size())
        return;
    m_textColor = m_colours.at(id);
    if (m_board)
        m_board->setTextColor(QColor(m_textColor));
}

void AreaWindowShareWidget::on_toolButton_close_clicked()
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    // Sending and publishing stop before the signal, so the receiver sees the share already ended.
    kit->SetVideoSending(false);
    kit->StopPublish(0);
    // The receiver of signal_closeBoard may delete the frame; the guarded pointer keeps close from
    // running on a deleted object.
    QPointer<AreaWindowShareWidget> self(this);
    emit signal_closeBoard();
    if (self)
        close();
}
