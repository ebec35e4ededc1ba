#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include "support/QxTestEnv.h"

// A private Xvfb for a test that needs a real X server: Xvfb picks a free
// display itself and writes its number to stdout. display() is -1 when it
// is missing or did not come up (whyNot() says which, for GTEST_SKIP); the
// server is killed with this object.
class XvfbServer
{
public:
    explicit XvfbServer(const QString &screen = QStringLiteral("800x600x24"))
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_whyNot = QStringLiteral("no Xvfb (scripts/setup.sh installs xvfb)");
            return;
        }
        // -noreset: Xvfb would otherwise reset whenever its last client leaves,
        // and a client that connects in that moment is turned away (a test's
        // short-lived helpers such as xdotool come and go all the time).
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(kEventDeadlineMs)) {
            m_whyNot = QStringLiteral("Xvfb did not start");
            return;
        }
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && clock.elapsed() < kEventDeadlineMs && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(100);
            out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int display = out.trimmed().toInt(&ok);
        if (ok)
            m_display = display;
        else
            m_whyNot = QStringLiteral("Xvfb did not come up");
    }

    ~XvfbServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(kEventDeadlineMs);
        }
    }

    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    int display() const { return m_display; }
    std::string whyNot() const { return m_whyNot.toStdString(); }

    // What a child program needs to use this server through Qt's xcb
    // platform (and no X authority file of the user's), with extra entries.
    // No OpenGL: the windows draw without it, and the xcb platform would
    // otherwise load Mesa's software driver and unload it again at start. On
    // some processors (AMD EPYC) that driver's one-time set-up leaves a block
    // behind, and once the driver is unloaded the leak check cannot name its
    // frames, so no suppression can match it and every child under the
    // sanitizers fails.
    QMap<QString, QString> childEnv(QMap<QString, QString> env = {}) const
    {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(m_display));
        env.insert(QStringLiteral("XAUTHORITY"), QString());
        return env;
    }

private:
    QProcess m_server;
    int m_display = -1;
    QString m_whyNot;
};

// Runs one test of this executable (a gtest name) as a child on xvfb, with
// QX_X11_CHILD set so that the child half runs, and says whether it passed.
inline ::testing::AssertionResult childTestPassesOn(const XvfbServer &xvfb, const QString &test, int killMs)
{
    const ChildResult r = runChild(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--gtest_filter=") + test}, QDir::tempPath(),
                                   xvfb.childEnv({{QStringLiteral("QX_X11_CHILD"), QStringLiteral("1")}}), killMs);
    if (!r.started)
        return ::testing::AssertionFailure() << "the child did not start";
    if (r.timedOut || r.crashed || r.exitCode != 0 || !r.out.contains("[  PASSED  ] 1 test")
        || !sanitizerReport(r.err).isEmpty())
        return ::testing::AssertionFailure() << (r.timedOut ? "timed out; " : "") << (r.crashed ? "crashed; " : "")
                                             << "exit " << r.exitCode << "\n"
                                             << r.out.toStdString() << r.err.toStdString();
    return ::testing::AssertionSuccess();
}
