/*
 * Runs the window picker: a full-screen layer over the primary screen holds a dim label and this
 * toolbar, and the cursor prompt is its own window. A 16-ms timer asks the screen source which
 * window lies under the cursor; while following, the picker moves the dim label and toolbar onto
 * that window and repaints the corner marks. A left press freezes the choice, and a right press
 * either resumes following or cancels. slot_OK and slot_closeSelectWindow each act once, guarded
 * by m_finished, and both stop the timer and hide every window before signalling.
 */
#include "getScreen/SelectWindow.h"

#include "ui_SelectWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "CustomControls/Theme.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "getScreen/MousePromptBox.h"
#include "platform/screen/ScreenSource.h"

namespace {
// A tick per frame of a 60-Hz screen: following the cursor any faster only
// loads the GUI thread and the X server.
constexpr int TrackIntervalMs = 16;
} // namespace

// The full-screen layer: transparent but for the corner marks, which the
// picker paints on it; or, without a compositor, the still of the screen
// under the marks.
class WindowLayer : public QWidget
{
public:
    // Translucent when there is no still. With a still, opaque painting lets Qt skip clearing the
    // background, because the image covers every pixel.
    WindowLayer(SelectWindow *picker, bool translucent)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
        , m_picker(picker)
    {
        if (translucent)
            setAttribute(Qt::WA_TranslucentBackground);
        else
            setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The guarded pointer keeps a late paint from touching a picker that is already gone.
        if (!m_picker)
            return;
        QPainter painter(this);
        if (!m_picker->m_still.isNull())
            painter.drawImage(rect(), m_picker->m_still);
        m_picker->paintMarks(painter);
    }

private:
    QPointer<SelectWindow> m_picker;
};

SelectWindow::SelectWindow(qxscreen::ScreenSource *source, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SelectWindow)
    , m_source(source)
    , m_screen(source ? source->primaryScreenRect() : QRect())
    , m_pick(m_screen.size())
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // Without a compositor a translucent layer shows black, and a layer cut
    // to its marks lets the choosing click through to the window beneath:
    // the layer is opaque instead, over a still taken before it shows.
    if (source && !source->compositing()) {
        // Grabbed before the layer is shown, so the still holds the screen without the picker; a
        // failed grab becomes a dark-grey fill.
        m_still = source->grabArea(m_screen);
        if (m_still.isNull()) {
            m_still = QImage(m_screen.size(), QImage::Format_RGB32);
            m_still.fill(Qt::darkGray);
        }
    }
    m_topWindow = new WindowLayer(this, m_still.isNull());
    m_topWindow->setObjectName(QStringLiteral("selectWindowLayer"));
    // Application-modal, so the rest of the application takes no input while a window is being
    // chosen.
    m_topWindow->setWindowModality(Qt::ApplicationModal);
    m_topWindow->setGeometry(m_screen);
    m_topWindow->installEventFilter(this);
    // The toolbar becomes a child of the layer and is stacked inside it from here on.
    setParent(m_topWindow);

    m_dimRect = new QLabel(m_topWindow);
    m_dimRect->setObjectName(QStringLiteral("dimRect"));
    m_dimRect->installEventFilter(this);
    m_dimRect->setStyleSheet(QStringLiteral("background-color: rgba(0,0,0,50);font-size: 25px;color: white"));
    // The dim starts over the whole screen and shrinks to the chosen window in place.
    m_dimRect->setGeometry(0, 0, m_screen.width(), m_screen.height());

    m_mousePrompt = new MousePromptBox(1, nullptr, m_screen.size());
    m_mousePrompt->show();

    // Stacking order: the layer's painting, then the dim, then the toolbar on top.
    m_dimRect->raise();
    raise();
    // Until the first hit the toolbar waits in the screen's lower right
    // corner, over the whole-screen dim.
    move(std::max(0, m_screen.width() - width()), std::max(0, m_screen.height() - height()));
    show();
    m_topWindow->show();

    connect(ui->pushButton_start, &QPushButton::clicked, this, &SelectWindow::slot_OK);
    connect(ui->pushButton_end, &QPushButton::clicked, this, &SelectWindow::slot_closeSelectWindow);
    m_pickState = Following;

    m_trackTimer = new QTimer(this);
    connect(m_trackTimer, &QTimer::timeout, this, &SelectWindow::slot_getMousePos);
    m_trackTimer->start(TrackIntervalMs);
}

SelectWindow::~SelectWindow()
{
    if (m_trackTimer)
        m_trackTimer->stop();
    if (m_mousePrompt) {
        m_mousePrompt->hide();
        m_mousePrompt->deleteLater();
    }
    if (m_topWindow) {
        m_topWindow->hide();
        m_topWindow->deleteLater();
    }
}

MousePromptBox *SelectWindow::mousePrompt() const
{
    return m_mousePrompt.data();
}

bool SelectWindow::choose(WId window)
{
    if (m_finished || !m_source || !m_source->windowExists(window))
        return false;
    // Window rectangles come in root coordinates and are shifted into the layer's coordinates; the
    // choice is frozen at once, as a left press would freeze it.
    m_pick.choose(window, m_source->windowRect(window).translated(-m_screen.topLeft()));
    m_pickState = Frozen;
    if (m_mousePrompt)
        m_mousePrompt->hide();
    place();
    return true;
}

// ---------------------------------------------------------------------------
// Tracking

void SelectWindow::slot_getMousePos()
{
    if (m_finished)
        return;
    // Kept on top without taking the focus from anything.
    if (m_topWindow)
        m_topWindow->raise();
    if (m_pickState == Following)
        slot_selectWindow();
}

void SelectWindow::slot_selectWindow()
{
    if (!m_source || m_finished)
        return;
    // Looked up in root coordinates, as the source gives the windows: the
    // tick copies nothing.
    const QPoint root = m_source->cursorPos();
    const QPoint cursor = root - m_screen.topLeft();
    const QVector<qxscreen::StackedWindow> windows = m_source->stackedWindows();
    // The layer's and the prompt's own windows are passed to the lookup, which is given them to
    // skip, so the picker does not choose them.
    m_own[0] = m_topWindow ? m_topWindow->internalWinId() : 0;
    m_own[1] = m_mousePrompt ? m_mousePrompt->internalWinId() : 0;

    const WId before = m_pick.chosenWindow();
    const QRect beforeRect = m_pick.chosenRect();
    m_pick.lookup(windows, root, m_own, m_screen.topLeft());
    // The prompt moves only when the cursor has moved; it is given root coordinates again, which
    // moveToPoint flips near the edges.
    if (cursor != m_lastCursor && m_mousePrompt) {
        m_lastCursor = cursor;
        m_mousePrompt->moveToPoint(cursor.x() + m_screen.x(), cursor.y() + m_screen.y());
    }
    // The dim, toolbar and marks are placed again only when the window or its rectangle changed,
    // not on every tick.
    if (m_pick.hasChoice() && (m_pick.chosenWindow() != before || m_pick.chosenRect() != beforeRect))
        place();
}

void SelectWindow::place()
{
    m_dimRect->setGeometry(m_pick.chosenRect());
    move(m_pick.toolbarAt(size()));
    raise();
    // Counts the placements that requested a layer repaint.
    ++m_repaints;
    if (m_topWindow)
        m_topWindow->update();
}

void SelectWindow::paintMarks(QPainter &painter)
{
    if (!m_pick.hasChoice())
        return;
    QPen pen(QBrush(QColor(currentThemeColor())), 5.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    for (const QLine &line : m_pick.cornerMarks())
        painter.drawLine(line);
}

// ---------------------------------------------------------------------------
// Input

bool SelectWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_finished)
        return false;
    if (watched == m_topWindow && event->type() == QEvent::KeyPress) {
        // The buttons' keys, also when their shortcuts do not reach them
        // (the window manager did not activate the layer).
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returns false afterwards, so the key still reaches the layer.
        if (key == Qt::Key_Escape)
            slot_closeSelectWindow();
        else if (key == Qt::Key_Return || key == Qt::Key_Enter)
            slot_OK();
        return false;
    }
    if (watched != m_dimRect)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            // A left press freezes the current choice; further ticks then leave it alone.
            if (m_pickState == Following) {
                if (m_mousePrompt)
                    m_mousePrompt->hide();
                m_pickState = Frozen;
            }
        } else if (e->button() == Qt::RightButton) {
            // A right press resumes following when frozen; while already following it cancels the
            // whole picker.
            if (m_pickState == Frozen) {
                if (m_mousePrompt)
                    m_mousePrompt->show();
                m_pickState = Following;
            } else {
                m_pickState = Following;
                slot_closeSelectWindow();
            }
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton && m_pick.hasChoice())
            slot_OK();
        break;
    }
    default:
        break;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Results

void SelectWindow::closeWindows()
{
    m_trackTimer->stop();
    hide();
    if (m_topWindow)
        m_topWindow->hide();
    if (m_mousePrompt)
        m_mousePrompt->hide();
}

void SelectWindow::slot_OK()
{
    if (m_finished)
        return;
    const WId window = m_pick.chosenWindow();
    // A choice that is missing, closed or minimized by now cancels instead of sharing.
    if (!window || !m_source || !m_source->windowExists(window) || m_source->isMinimized(window)) {
        slot_closeSelectWindow();
        return;
    }
    // Set before anything else, so the timer, filter and cancel paths all stop at once.
    m_finished = true;
    m_pickState = Shared;
    closeWindows();
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    // The role, sending flag and channel login are set before the window is handed on.
    kit->SetRole(1);
    kit->SetVideoSending(true);
    const std::string channel = kit->GetChannel();
    kit->LoginChannel(channel.c_str(), 1);
    // The last act: the receiver may delete the picker.
    emit signal_sendWindow(window);
}

void SelectWindow::slot_closeSelectWindow()
{
    if (m_finished)
        return;
    // Marked finished first, so a second cancel or a late OK does nothing; the signal carries
    // false, and the picker then deletes itself later.
    m_finished = true;
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    kit->SetVideoSending(false);
    kit->StopPublish(0);
    closeWindows();
    emit signal_cancal(false);
    deleteLater();
}
