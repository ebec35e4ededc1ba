/*
 * A frameless popup that hides itself when a click lands outside it. installMouseHook registers it
 * with the shared OutsideClickWatcher, whose notice event() acknowledges. If the popup is still
 * visible and registered and the cursor lies outside its global rectangle, it hides and
 * unregisters. The destructor unregisters as well, and paintEvent adds a nine-piece frame only
 * when the picture loads.
 */
#include "CustomControls/BannedTimeItem.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>

#include "CustomControls/NinePiece.h"
#include "CustomControls/OutsideClickWatcher.h"
#include "CustomControls/DesktopCompositing.h"

namespace {
// Not among the compiled-in pictures: the frame draws nothing and the popups
// look as their own forms make them.
const char kFrame[] = ":/ClassHall/Resources/ClassHall/b.png";
}

BannedTimeItem::BannedTimeItem(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint)
{
    setTranslucentIfComposited(this);
    // Forces the native window handle to exist at construction.
    winId();
}

BannedTimeItem::~BannedTimeItem()
{
    removeMouseHook();
}

void BannedTimeItem::installMouseHook()
{
    OutsideClickWatcher::instance()->add(this);
    if (m_activateOnHook)
        activateWindow();
}

void BannedTimeItem::removeMouseHook()
{
    OutsideClickWatcher::instance()->remove(this);
}

bool BannedTimeItem::isWatching() const
{
    return OutsideClickWatcher::instance()->isRegistered(this);
}

bool BannedTimeItem::event(QEvent *event)
{
    if (event->type() == OutsideClickWatcher::noticeType()) {
        // Every notice is acknowledged, including those that lead to no hiding.
        OutsideClickWatcher::instance()->noticeHandled(this);
        if (isVisible() && isWatching()) {
            const QRect area(mapToGlobal(QPoint(0, 0)), size());
            // The widget's rectangle is mapped to screen coordinates because QCursor::pos is
            // global.
            if (!area.contains(QCursor::pos())) {
                hide();
                removeMouseHook();
            }
        }
    }
    return QWidget::event(event);
}

void BannedTimeItem::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPixmap frame;
    if (!frame.load(QLatin1String(kFrame)))
        return;
    QPainter painter(this);
    paintNinePiece(painter, frame, rect());
}
