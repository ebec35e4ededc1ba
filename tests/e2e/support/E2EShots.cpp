/*
 * Takes screenshots of the program's windows into a folder chosen at run time; every call is a
 * no-op until setE2eShotsFolder is given a non-empty path, and the folder is then created if
 * missing.
 */
#include "E2EShots.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <cstdio>

std::function<void()> afterRoad;

namespace {

QString &folder()
{
    // A function-local static, so the folder exists before first use whatever the order of static
    // initialisation.
    static QString f;
    return f;
}

} // namespace

void setE2eShotsFolder(const QString &dir)
{
    folder() = dir;
    if (!dir.isEmpty())
        QDir().mkpath(dir);
}

bool e2eShotsOn()
{
    return !folder().isEmpty();
}

void e2eShot(const QString &name, QWidget *w)
{
    if (folder().isEmpty() || !w)
        return;
    QWidget *window = w->window();
    // Raising, activating and processing events before the grab puts the window on top, since the
    // picture is taken from the screen.
    window->raise();
    window->activateWindow();
    QCoreApplication::processEvents();
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect g = window->frameGeometry();
    // Grabs the screen area under the window's frame, so anything still covering it appears in the
    // shot.
    const QPixmap shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
    const QString path = QDir(folder()).filePath(name + QStringLiteral(".png"));
    if (!shot.save(path))
        std::printf("shot %s not saved\n", qPrintable(path));
    else
        std::printf("shot %s %dx%d\n", qPrintable(name), g.width(), g.height());
}
