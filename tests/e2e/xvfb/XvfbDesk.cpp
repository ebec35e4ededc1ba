/*
 * Starts a private Xvfb at 1600x1000 and finds xdotool; while the desk is usable, this process's
 * DISPLAY points at that server with an empty XAUTHORITY, and the destructor restores both. An
 * X11ScreenSource connection opened in the constructor does the grabs and keeps the server from
 * resetting, while xdotool runs as a child on the same display for keys, clicks and window
 * searches. findWindow and waitForWindow build on xdotool search, and waitUntil is the polling
 * loop behind every wait. shotProblem, saveShot and fileTail turn grabs and logs into failure
 * evidence.
 */
#include "XvfbDesk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include "platform/screen/X11ScreenSource.h"
#include "support/QxTestEnv.h"

XvfbDesk::XvfbDesk()
    : m_server(QStringLiteral("1600x1000x24"))
{
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    // A negative display means the server did not start; the constructor stops here, so the
    // environment is never touched and usable() stays false.
    if (m_server.display() < 0) {
        m_whyNot = QString::fromStdString(m_server.whyNot());
        return;
    }
    if (m_xdotool.isEmpty()) {
        m_whyNot = QStringLiteral("no xdotool (scripts/setup.sh installs xdotool)");
        return;
    }
    // The screen source opens its connection from the environment, with no
    // authority file: Xvfb started this way accepts local clients.
    m_hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    m_oldDisplay = qgetenv("DISPLAY");
    m_hadAuthority = qEnvironmentVariableIsSet("XAUTHORITY");
    m_oldAuthority = qgetenv("XAUTHORITY");
    qputenv("DISPLAY", display().toLocal8Bit());
    qputenv("XAUTHORITY", QByteArray());
    m_screen = std::make_unique<qxscreen::X11ScreenSource>();
    // Its connection is opened now and held while the desk lives. Xvfb
    // resets when its last client leaves, and turns away whoever connects
    // meanwhile: with the xdotool calls coming and going as the only
    // clients, a program starting then would fail to open the display.
    m_screen->cursorPos();
}

XvfbDesk::~XvfbDesk()
{
    // The connection goes before the server and the environment.
    m_screen.reset();
    // An unusable desk never changed the environment, so there is nothing to restore.
    if (!usable())
        return;
    if (m_hadDisplay)
        qputenv("DISPLAY", m_oldDisplay);
    else
        qunsetenv("DISPLAY");
    if (m_hadAuthority)
        qputenv("XAUTHORITY", m_oldAuthority);
    else
        qunsetenv("XAUTHORITY");
}

QString XvfbDesk::display() const
{
    // The server's display number in X form, e.g. 99 gives ":99".
    return QStringLiteral(":%1").arg(m_server.display());
}

QMap<QString, QString> XvfbDesk::childEnv(QMap<QString, QString> extra) const
{
    return m_server.childEnv(std::move(extra));
}

QByteArray XvfbDesk::xdotool(const QStringList &args) const
{
    if (!usable())
        return QByteArray();
    const ChildResult r = runChild(m_xdotool, args, QDir::currentPath(), childEnv(), kEventDeadlineMs);
    // Any failure, including a non-zero exit such as a search with no match, yields an empty
    // result.
    if (!r.started || r.timedOut || r.crashed || r.exitCode != 0)
        return QByteArray();
    // A successful run with no output returns a lone newline, so callers can treat empty as
    // failure and nothing else.
    return r.out.isEmpty() ? QByteArray("\n") : r.out;
}

WId XvfbDesk::findWindow(const QString &title) const
{
    // The title is escaped and anchored, so only an exact match counts: "登录" does not match "登录中".
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    const QByteArray out =
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
    // Each output line is a window id; lines that do not parse, and id 0, are skipped.
    for (const QByteArray &line : out.split('\n')) {
        bool ok = false;
        const qulonglong id = line.trimmed().toULongLong(&ok);
        if (ok && id)
            return WId(id);
    }
    return 0;
}

WId XvfbDesk::waitForWindow(const QString &title, int ms) const
{
    WId found = 0;
    // The lambda stores the id it found, so the last successful search is what is returned.
    waitUntil([&] { return (found = findWindow(title)) != 0; }, ms);
    return found;
}

QSize XvfbDesk::windowSize(WId window)
{
    return m_screen ? m_screen->clientSize(window) : QSize();
}

QImage XvfbDesk::grabWindow(WId window)
{
    return m_screen ? m_screen->grabClient(window) : QImage();
}

QImage XvfbDesk::grabScreen()
{
    // The area matches the server's 1600x1000 geometry given in the constructor.
    return m_screen ? m_screen->grabArea(QRect(0, 0, 1600, 1000)) : QImage();
}

bool waitUntil(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The condition is checked before the deadline, so even ms = 0 runs it once.
        if (cond())
            return true;
        if (clock.elapsed() >= ms)
            return false;
        QThread::msleep(50);
    }
}

QString shotFolder()
{
    // The build-directory macro is joined to the literal at compile time.
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts/e2e");
    QDir().mkpath(dir);
    return dir;
}

QString saveShot(const QImage &image, const QString &name)
{
    const QString path = shotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // A null image is not written and gives an empty path, just like a failed save.
    return !image.isNull() && image.save(path, "PNG") ? path : QString();
}

QString shotProblem(const QImage &shot, const QSize &windowSize)
{
    if (shot.isNull())
        return QStringLiteral("no picture");
    if (shot.size() != windowSize)
        return QStringLiteral("picture %1x%2, window %3x%4")
            .arg(shot.width())
            .arg(shot.height())
            .arg(windowSize.width())
            .arg(windowSize.height());
    const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
    // Alpha is masked off, so only the RGB values are compared.
    const QRgb first = rgb.pixel(0, 0) & 0xffffff;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((line[x] & 0xffffff) != first)
                return QString();
    }
    // The colour is printed as six hex digits, zero-padded, e.g. "one colour #00ff00".
    return QStringLiteral("one colour #%1").arg(first, 6, 16, QLatin1Char('0'));
}

QString fileTail(const QString &path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no %1)").arg(path);
    QStringList all = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join(QLatin1Char('\n'));
}
