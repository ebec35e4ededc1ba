/*
 * Runs the area picker's full-screen window and turns its input into a committed rectangle. The
 * constructor grabs the primary screen once, keeps a dimmed copy, and stacks two full-screen
 * labels in one top window: StillLabel paints everything through paintMask, and the transparent
 * mask above it receives input that eventFilter passes to AreaSelection. The selection's drag
 * state decides each repaint, the cursor shape and where updatePromptAndToolbar puts the size
 * prompt and this toolbar. slot_OK and slot_closeSelectArea end the picker; m_finished lets only
 * the first of them act, and once it is set eventFilter ignores all input.
 */
#include "getScreen/selectArea.h"

#include "ui_selectArea.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegion>
#include <QPainter>
#include <QTimer>

#include <functional>

#include "CustomControls/Theme.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "getScreen/MousePromptBox.h"
#include "getScreen/SizePromptBox.h"
#include "platform/screen/ScreenSource.h"

// The screenshot: the still, dimmed but where the selection shows it
// undimmed, with the selection's border and prompt. The mask above it is
// transparent and takes the input; its repaints repaint this too.
class StillLabel : public QLabel
{
public:
    StillLabel(selectArea *picker, QWidget *parent)
        : QLabel(parent)
        , m_picker(picker)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The pointer turns null once the picker is destroyed, so a late repaint of the still
        // draws nothing instead of calling into a deleted object.
        if (!m_picker)
            return;
        QPainter painter(this);
        m_picker->paintMask(painter);
    }

private:
    QPointer<selectArea> m_picker;
};

// m_selection is built from m_screen's size, which works only because m_screen is declared before
// it; with a null source both are empty.
selectArea::selectArea(qxscreen::ScreenSource *source, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::selectArea)
    , m_screen(source ? source->primaryScreenRect() : QRect())
    , m_selection(m_screen.size())
{
    ui->setupUi(this);
    connect(ui->pushButton_start, &QPushButton::clicked, this, &selectArea::slot_OK);
    connect(ui->pushButton_end, &QPushButton::clicked, this, &selectArea::slot_closeSelectArea);

    // Its own window over the primary screen; the still covers it whole, so
    // no compositor is needed for the dim.
    m_topWindow = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_topWindow->setObjectName(QStringLiteral("selectAreaWindow"));
    // Application-modal, so the application's other windows take no input while the user picks.
    m_topWindow->setWindowModality(Qt::ApplicationModal);
    m_topWindow->setGeometry(m_screen);

    // The still is dimmed once, so that a repaint is plain copies (the
    // dimmed still around the selection, the still inside it) rather than a
    // blend over the whole screen.
    m_screenshotLabel = new StillLabel(this, m_topWindow);
    m_screenshotLabel->setGeometry(0, 0, m_screen.width(), m_screen.height());
    // With a null source the still stays null, so the dimmed copy is null too and the dim below is
    // skipped.
    if (source)
        m_still = QPixmap::fromImage(source->grabArea(m_screen));
    m_dimmed = m_still;
    if (!m_dimmed.isNull()) {
        QPainter painter(&m_dimmed);
        // Black at alpha 50 of 255 over the whole copy; paintMask later draws this copy without
        // blending.
        painter.fillRect(m_dimmed.rect(), QColor(0, 0, 0, 50));
    }
    m_screenshotLabel->raise();
    // The still covers the window whole: no background under it.
    if (m_still.size() == m_screen.size())
        m_topWindow->setAttribute(Qt::WA_OpaquePaintEvent);

    m_mask = new QLabel(m_topWindow);
    // All mouse and key input for the picker arrives through eventFilter from this label.
    m_mask->installEventFilter(this);
    m_mask->setMouseTracking(true);
    // Strong focus lets Escape and Return reach the mask, and through it eventFilter.
    m_mask->setFocusPolicy(Qt::StrongFocus);
    m_mask->setGeometry(0, 0, m_screen.width(), m_screen.height());
    m_mask->setObjectName(QStringLiteral("mask"));
    m_mask->setStyleSheet(QStringLiteral("#mask{font-size: 25px;color: white;}"));
    m_mask->raise();

    m_sizePrompt = new SizePromptBox(m_mask);
    m_sizePrompt->hide();
    m_mousePrompt = new MousePromptBox(0, m_mask, m_screen.size());
    m_mousePrompt->hide();

    // From here the toolbar is a child of the top window; it stays hidden until
    // updatePromptAndToolbar places it.
    setParent(m_topWindow);
    ui->pushButton_start->setStyleSheet(QStringLiteral("color:#a6a6a8"));
    // The start button stays disabled until a selection's layout enables it.
    ui->pushButton_start->setEnabled(false);
    raise();
    hide();

    m_topWindow->show();
    m_mask->setFocus();

    m_topmostTimer = new QTimer(this);
    connect(m_topmostTimer, &QTimer::timeout, this, &selectArea::slot_timeOut);
    m_topmostTimer->start(100);

    // Starts the mouse prompt at the cursor, in mask coordinates: cursor (1930, 50) on a primary
    // screen at (1920, 0) gives (10, 50).
    if (source)
        m_selection.move(source->cursorPos() - m_screen.topLeft());
    m_mask->update();
}

selectArea::~selectArea()
{
    if (m_mousePrompt)
        m_mousePrompt->deleteLater();
    // The top window has no parent and the toolbar is its child, so it is hidden here and deleted
    // later by the event loop.
    if (m_topWindow) {
        m_topWindow->hide();
        m_topWindow->deleteLater();
    }
}

QLabel *selectArea::mask() const
{
    return m_mask;
}

void selectArea::setArea(const QRect &area)
{
    m_selection.commit(area);
    const QRect r = m_selection.selectionRect();
    // Right and bottom are passed as left plus width and top plus height: a rectangle (10, 20,
    // 100×50) gives 10, 20, 110, 70.
    updatePromptAndToolbar(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    m_mask->update();
}

// ---------------------------------------------------------------------------
// Input

bool selectArea::eventFilter(QObject *watched, QEvent *event)
{
    // Any other object's events, and every event after the picker has finished, pass through
    // untouched.
    if (watched != m_mask || m_finished)
        return false;
    switch (event->type()) {
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            slot_closeSelectArea();
        break;
    case QEvent::KeyPress: {
        // "开始分享"'s own key, also when its shortcut does not reach it (the
        // window manager did not activate the picker's window).
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return or Enter accepts only when the toolbar is showing and the start button is
        // enabled, the same conditions under which the button could be clicked.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && isVisible() && ui->pushButton_start->isEnabled())
            slot_OK();
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            m_selection.leftPress(e->pos());
        } else if (e->button() == Qt::RightButton) {
            // When the selection handles the right press itself the picker stays open and
            // repaints; otherwise a right click cancels the picker.
            if (m_selection.rightPress()) {
                updateCursorShape();
                m_mask->update();
            } else {
                slot_closeSelectArea();
            }
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            // A double click accepts only a selection that AreaSelection reports as acceptable.
            if (m_selection.acceptable())
                slot_OK();
        } else if (e->button() == Qt::RightButton) {
            slot_closeSelectArea();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        // A release counts only if a left press started a drag, so a release left over from
        // another window is ignored.
        if (e->button() == Qt::LeftButton && m_selection.leftDown()) {
            m_selection.leftRelease(e->pos());
            m_mask->update();
            updateCursorShape();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        m_selection.move(e->pos());
        // Repaints only while nothing is selected, so the mouse prompt follows the cursor, or
        // while dragging; over a finished selection a move changes only the cursor.
        if (!m_selection.hasSelection() || m_selection.leftDown())
            m_mask->update();
        if (!m_selection.leftDown())
            updateCursorShape();
        break;
    }
    default:
        break;
    }
    // Always false, so the mask still receives every event it would have had.
    return false;
}

void selectArea::updateCursorShape()
{
    m_mask->setCursor(m_selection.cursorShape());
}

// ---------------------------------------------------------------------------
// Painting

void selectArea::drawSelection(QPainter &painter, const QRect &area)
{
    // The 5-pixel pen straddles the rectangle's edge.
    QPen pen(QBrush(QColor(currentThemeColor())), 5.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawRect(area);
    // The undimmed still covers the border's inner half.
    painter.drawPixmap(area.topLeft(), m_still, area);
}

void selectArea::paintMask(QPainter &painter)
{
    const int mode = m_selection.dragMode();
    const QRect area = m_selection.paint();
    // The dimmed still, but where the selection's still goes over it.
    if (mode != AreaSelection::ResetRequested && m_selection.hasSelection()) {
        // The dimmed still is copied band by band outside the selection only, so no pixel is drawn
        // twice.
        for (const QRect &band : QRegion(m_dimmed.rect()).subtracted(QRegion(area)))
            painter.drawPixmap(band.topLeft(), m_dimmed, band);
    } else {
        painter.drawPixmap(0, 0, m_dimmed);
    }
    // A requested reset hides the size prompt and the toolbar until a new selection shows them
    // again.
    if (mode == AreaSelection::ResetRequested) {
        m_sizePrompt->hide();
        hide();
    } else if (m_selection.hasSelection()) {
        drawSelection(painter, area);
        // When the selection is idle the toolbar is only kept on top; in any other drag state each
        // repaint moves the prompt and the toolbar with the rectangle.
        if (mode == AreaSelection::Idle)
            raise();
        else
            updatePromptAndToolbar(area.left(), area.top(), area.left() + area.width(), area.top() + area.height());
    }
    if (!m_selection.hasSelection()) {
        // The mouse prompt widget stays hidden; its label is grabbed and painted into the still at
        // the spot that mousePromptAt gives.
        const QPixmap prompt = m_mousePrompt->areaLabel()->grab();
        painter.drawPixmap(m_selection.mousePromptAt(m_mousePrompt->size()), prompt);
    }
}

void selectArea::updatePromptAndToolbar(int l, int t, int r, int b)
{
    // The layout supplies the start button's style and enabled state, any limit text, and the
    // positions of the size prompt and the toolbar.
    const AreaSelection::Layout place = m_selection.layout(l, t, r, b, 46, 26, size());
    ui->pushButton_start->setStyleSheet(place.startStyle);
    ui->pushButton_start->setEnabled(place.startEnabled);
    if (place.limitText.isEmpty())
        m_sizePrompt->hideLimitText();
    else
        m_sizePrompt->showLimitText(place.limitText);
    m_sizePrompt->move(place.sizePrompt);
    m_sizePrompt->setSizeText(place.sizeText);
    if (m_sizePrompt->isHidden())
        m_sizePrompt->show();
    move(place.toolbar);
    raise();
    if (isHidden())
        show();
}

// ---------------------------------------------------------------------------
// Results

void selectArea::closeWindows()
{
    // Stops the timer first, so that nothing raises the top window after it has been hidden.
    m_topmostTimer->stop();
    hide();
    if (m_topWindow)
        m_topWindow->hide();
}

void selectArea::slot_OK()
{
    if (m_finished)
        return;
    m_finished = true;
    closeWindows();
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    // Sets the kit wrapper to publish before anything is reported, so the receiver of
    // signal_sendPos finds it ready.
    kit->SetRole(1);
    kit->SetVideoSending(true);
    const std::string channel = kit->GetChannel();
    kit->LoginChannel(channel.c_str(), 1);
    // The selection is in the mask's coordinates; the capture takes root
    // ones, and the primary screen may lie beside another monitor.
    const QRect area = m_selection.committed().translated(m_screen.topLeft());
    // The last act: the receiver may delete the picker.
    emit signal_sendPos(uint(area.x()), uint(area.y()), uint(area.width()), uint(area.height()));
}

void selectArea::slot_closeSelectArea()
{
    if (m_finished)
        return;
    m_finished = true;
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    // Undoes what an accept would have set: sending stops and the publish ends.
    kit->SetVideoSending(false);
    kit->StopPublish(0);
    // The selection is cleared before the cancel is reported, so nothing left behind still looks
    // selected.
    m_selection.reset();
    closeWindows();
    emit signal_cancal(false);
    // Unlike slot_OK, which leaves deletion to the receiver, a cancel deletes the picker by
    // itself.
    deleteLater();
}

void selectArea::slot_timeOut()
{
    // Kept on top without taking the focus from anything.
    if (m_topWindow)
        m_topWindow->raise();
}
