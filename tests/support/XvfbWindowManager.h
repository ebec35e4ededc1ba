/*
 * Starts openbox on a given Xvfb display and polls every 50 ms until the root window names a
 * window manager, the deadline passes or openbox exits; whyNot() keeps the reason when any step
 * fails. Each poll opens and closes its own X connection.
 */
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/XvfbServer.h"

// A window manager without a compositor (openbox) on a private Xvfb, as many
// plain desktops are: it frames, stacks and activates the windows, and
// nothing composites translucent ones. whyNot() is empty once it manages the
// screen; it is killed with this object.
class XvfbWindowManager
{
public:
    explicit XvfbWindowManager(const XvfbServer &xvfb)
    {
        // A server that did not come up passes its own reason on.
        if (xvfb.display() < 0) {
            m_whyNot = QString::fromStdString(xvfb.whyNot());
            return;
        }
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            m_whyNot = QStringLiteral("no openbox (scripts/setup.sh installs openbox)");
            return;
        }
        const QByteArray display = ":" + QByteArray::number(xvfb.display());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        // Set empty rather than removed, so the user's X authority file is not used.
        env.insert(QStringLiteral("XAUTHORITY"), QString());
        m_process.setProcessEnvironment(env);
        // Merged so that the failure message below shows both standard output and standard error.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(openbox, {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(kEventDeadlineMs)) {
            m_whyNot = QStringLiteral("openbox did not start");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (!managed(display) && clock.elapsed() < kEventDeadlineMs && m_process.state() == QProcess::Running)
            QThread::msleep(50);
        // Checked once more after the loop, so a manager that appears right at the deadline still
        // counts.
        if (!managed(display))
            m_whyNot = QStringLiteral("openbox does not manage the screen: ") + QString::fromLocal8Bit(m_process.readAll());
    }

    ~XvfbWindowManager()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kEventDeadlineMs);
        }
    }

    XvfbWindowManager(const XvfbWindowManager &) = delete;
    XvfbWindowManager &operator=(const XvfbWindowManager &) = delete;

    bool running() const { return m_whyNot.isEmpty(); }
    std::string whyNot() const { return m_whyNot.toStdString(); }

private:
    // A window manager that follows the desktop conventions names itself on
    // the root window (_NET_SUPPORTING_WM_CHECK).
    static bool managed(const QByteArray &display)
    {
        xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            return false;
        }
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // Asked with only_if_exists set: XCB_ATOM_NONE means no client has interned the name, so
        // no manager has claimed the screen.
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(name), name), nullptr);
        bool found = false;
        if (atom && atom->atom != XCB_ATOM_NONE) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_get_property_reply_t *p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = p && xcb_get_property_value_length(p) == 4;
            // Replies are allocated by xcb and released with free, which also accepts null.
            free(p);
        }
        free(atom);
        xcb_disconnect(c);
        return found;
    }

    QProcess m_process;
    QString m_whyNot;
};
