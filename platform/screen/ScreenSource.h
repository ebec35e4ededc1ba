#pragma once

#include <QImage>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWindow>

#include "platform/screen/StackedWindow.h"

namespace qxscreen {

// What the screen capture thread needs of the desktop: the primary screen,
// pictures of a screen area or of a window's client area, and queries on
// top-level windows. Grabs and queries may be called from the capture
// thread; an implementation makes them safe there.
class ScreenSource
{
public:
    virtual ~ScreenSource() = default;

    // The primary screen in root coordinates.
    virtual QRect primaryScreenRect() = 0;
    // Top-down pictures in QImage::Format_RGB32 (BGRA in memory); a null
    // image when the grab failed.
    virtual QImage grabArea(const QRect &area) = 0;
    virtual QImage grabClient(WId window) = 0;

    virtual bool windowExists(WId window) = 0;
    virtual bool isMinimized(WId window) = 0;
    // The window's rectangle in root coordinates.
    virtual QRect windowRect(WId window) = 0;
    virtual QSize clientSize(WId window) = 0;
    // The pointer in root coordinates.
    virtual QPoint cursorPos() = 0;
    // The desktop's top-level windows with their titles.
    virtual QList<QPair<WId, QString>> topLevelWindows() = 0;
    // The visible (existing, not minimised) top-level windows, top first,
    // from one read of the stacking order.
    virtual QVector<StackedWindow> stackedWindows() = 0;
    // Whether a compositing manager runs: only then do translucent windows
    // show what lies beneath them.
    virtual bool compositing() = 0;
    // Limits where the top-level window takes pointer input to region (in
    // the window's device pixels); elsewhere input goes to what lies
    // beneath. False when this desktop cannot: the caller then cuts the
    // window's shape instead, look and input together.
    virtual bool setInputRegion(WId window, const QRegion &region);
};

// Draws the plain arrow the captures show at the pointer, `at` being the
// pointer's position in the image's coordinates.
void drawCursorArrow(QImage &image, const QPoint &at);

} // namespace qxscreen
