#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>

#include "support/XvfbServer.h"

namespace qxscreen {
class X11ScreenSource;
}

// A private X server for the runs in this folder: Xvfb at 1600 x 1000, its
// display set in this process while the object lives (the grabs here use a
// connection of their own to it), and xdotool for the keys and clicks a user
// would give. usable() is false without Xvfb or xdotool; whyNot() says which.
class XvfbDesk
{
public:
    XvfbDesk();
    ~XvfbDesk();
    XvfbDesk(const XvfbDesk &) = delete;
    XvfbDesk &operator=(const XvfbDesk &) = delete;

    bool usable() const { return m_whyNot.isEmpty(); }
    std::string whyNot() const { return m_whyNot.toStdString(); }
    QString display() const;

    // What a program started on this display needs, with extra entries.
    QMap<QString, QString> childEnv(QMap<QString, QString> extra = {}) const;

    // Runs xdotool with args on this display: its output, empty when it
    // failed (no such window is a failure too).
    QByteArray xdotool(const QStringList &args) const;

    // The first mapped window with exactly this title, 0 while there is none.
    WId findWindow(const QString &title) const;
    // Waits up to ms for such a window.
    WId waitForWindow(const QString &title, int ms) const;

    QSize windowSize(WId window);
    QImage grabWindow(WId window);
    QImage grabScreen();

    qxscreen::X11ScreenSource &screen() { return *m_screen; }

private:
    XvfbServer m_server;
    QString m_xdotool;
    QString m_whyNot;
    QByteArray m_oldDisplay, m_oldAuthority;
    bool m_hadDisplay = false, m_hadAuthority = false;
    std::unique_ptr<qxscreen::X11ScreenSource> m_screen;
};

// Polls cond every 50 ms for up to ms; true once it held.
bool waitUntil(const std::function<bool()> &cond, int ms);

// The folder the run's pictures go to (made when missing).
QString shotFolder();
// Saves image as <shotFolder>/<name>.png; the path, empty on failure.
QString saveShot(const QImage &image, const QString &name);
// Why a picture of a window is no proper picture of it: empty when it has
// the window's size and more than one colour.
QString shotProblem(const QImage &shot, const QSize &windowSize);
// The last lines of a text file (a run's "log.txt"), for failure messages.
QString fileTail(const QString &path, int lines = 40);
