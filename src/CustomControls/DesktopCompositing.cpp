#include "CustomControls/DesktopCompositing.h"

#include <QGuiApplication>
#include <QWidget>

#include <memory>

#include "platform/screen/X11ScreenSource.h"

bool desktopComposites()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    // Asked each time a popup is made: a compositor may start or stop while
    // the program runs. One connection of its own, made on first use.
    static const auto source = std::make_unique<qxscreen::X11ScreenSource>();
    return source->compositing();
}

void setTranslucentIfComposited(QWidget *window)
{
    if (desktopComposites())
        window->setAttribute(Qt::WA_TranslucentBackground);
}
