// The real program on a private X server: the account server started as its
// own program, a user's keys and clicks through xdotool, the windows grabbed
// from the screen by this test. Skipped without Xvfb or xdotool.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "ExitCodes.h"
#include "XvfbDesk.h"
#include "support/QxTestEnv.h"

namespace {

// Each wait ends on its event; the deadline is for an event that never
// comes (a sanitizer build on a busy machine takes its time).
constexpr int kWindowMs = kEventDeadlineMs;
constexpr int kExitMs = kEventDeadlineMs;

const QString kLoginTitle = QStringLiteral("登录");
const QString kPanelTitle = QStringLiteral("主面板");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A program of this tree run beside the test; killed when the object goes.
class Child
{
public:
    ~Child() { stop(); }

    bool start(const QString &program, const QStringList &args, const QString &cwd,
               const QMap<QString, QString> &env, const QString &outFile = QString())
    {
        m_process.setProcessEnvironment(childEnvironment(env));
        m_process.setWorkingDirectory(cwd);
        if (!outFile.isEmpty()) {
            m_process.setStandardOutputFile(outFile);
            m_process.setStandardErrorFile(outFile);
        }
        m_process.start(program, args);
        return m_process.waitForStarted(kEventDeadlineMs);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// Starts the account server on a free port: the port, 0 when it did not
// come up.
int startDevServer(Child *server, const QString &cwd)
{
    if (!server->start(builtProgram(QStringLiteral("tools/devserver/qxdevserver")), {QStringLiteral("--port"), QStringLiteral("0")},
                       cwd, {}))
        return 0;
    QProcess &p = server->process();
    const QRegularExpression listening(QStringLiteral("qxdevserver listening on 127\\.0\\.0\\.1:(\\d+)\n"));
    QByteArray out;
    QRegularExpressionMatch m;
    waitUntil(
        [&] {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
            m = listening.match(QString::fromLatin1(out));
            return m.hasMatch() || p.state() == QProcess::NotRunning;
        },
        kEventDeadlineMs);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

class BinarySmokeTest : public QxTempDirTest
{
protected:
    // A picture of the whole screen and the ends of the program's output
    // and log, for a failed step.
    std::string failure(XvfbDesk &desk, const char *step)
    {
        const QString shot = saveShot(desk.grabScreen(), QStringLiteral("smoke-failed-%1").arg(QLatin1String(step)));
        return QStringLiteral("\nscreen: %1\n--- program output ---\n%2\n--- log.txt ---\n%3\n")
            .arg(shot.isEmpty() ? QStringLiteral("(no picture)") : shot, fileTail(path(QStringLiteral("client.out"))),
                 fileTail(path(QStringLiteral("log.txt"))))
            .toStdString();
    }

    // Grabs the window once it is drawn and keeps the picture as <name>.png.
    void shootWindow(XvfbDesk &desk, WId window, const QString &name)
    {
        QImage shot;
        QString problem = QStringLiteral("not grabbed");
        // A window just mapped may not be drawn yet (one colour), or be
        // half drawn: the picture is taken once two grabs agree.
        waitUntil(
            [&] {
                const QImage previous = shot;
                shot = desk.grabWindow(window);
                problem = shotProblem(shot, desk.windowSize(window));
                return problem.isEmpty() && shot == previous;
            },
            kWindowMs);
        const QString saved = saveShot(shot, name);
        EXPECT_TRUE(problem.isEmpty()) << name.toStdString() << ": " << problem.toStdString()
                                       << failure(desk, qPrintable(name));
        EXPECT_FALSE(saved.isEmpty()) << name.toStdString() << " not saved";
    }
};

// Login as "teacher" with the keyboard, the panel after it, and the panel's
// close button ends the program normally ("IsExit" on).
TEST_F(BinarySmokeTest, LogsInAndQuitsFromThePanel)
{
    XvfbDesk desk;
    if (!desk.usable())
        GTEST_SKIP() << desk.whyNot();

    // The folder shows the last run only.
    QDir pictures(shotFolder());
    for (const QString &old : pictures.entryList({QStringLiteral("smoke-*.png")}))
        pictures.remove(old);

    Child server;
    const int port = startDevServer(&server, workDir());
    ASSERT_GT(port, 0) << "qxdevserver did not come up";
    ASSERT_TRUE(writeFile(path(QStringLiteral("internet.ini")),
                          QStringLiteral("[General]\nhost=127.0.0.1\nport=%1\n").arg(port).toLatin1()));
    ASSERT_TRUE(writeFile(path(QStringLiteral("systemSetting.ini")), "[General]\nIsExit=true\n"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("home"))));

    Child client;
    ASSERT_TRUE(client.start(builtProgram(QStringLiteral("src/qxclient")), {}, workDir(),
                             desk.childEnv({{QStringLiteral("HOME"), path(QStringLiteral("home"))}}),
                             path(QStringLiteral("client.out"))));

    const WId login = desk.waitForWindow(kLoginTitle, kWindowMs);
    ASSERT_NE(login, 0u) << "no login window" << failure(desk, "login");
    shootWindow(desk, login, QStringLiteral("smoke-login"));

    // The account box has the focus when the window gets it; Down moves to
    // the password box, Return signs in.
    ASSERT_FALSE(desk.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(login)}).isEmpty());
    ASSERT_FALSE(desk.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                               QStringLiteral("teacher")})
                     .isEmpty());
    ASSERT_FALSE(desk.xdotool({QStringLiteral("key"), QStringLiteral("Down")}).isEmpty());
    ASSERT_FALSE(desk.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                               QStringLiteral("teacher")})
                     .isEmpty());
    ASSERT_FALSE(desk.xdotool({QStringLiteral("key"), QStringLiteral("Return")}).isEmpty());

    const WId panel = desk.waitForWindow(kPanelTitle, kWindowMs);
    ASSERT_NE(panel, 0u) << "no main window after the login" << failure(desk, "panel");
    EXPECT_TRUE(waitUntil([&] { return desk.findWindow(kLoginTitle) == 0; }, kWindowMs))
        << "the login window stayed" << failure(desk, "login-gone");
    shootWindow(desk, panel, QStringLiteral("smoke-panel"));

    // The close button is the last of the title row, in the panel's top
    // right corner.
    const QSize size = desk.windowSize(panel);
    ASSERT_FALSE(desk.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(panel),
                               QString::number(size.width() - 15), QStringLiteral("15"), QStringLiteral("click"),
                               QStringLiteral("1")})
                     .isEmpty());
    const bool ended = client.process().waitForFinished(kExitMs);
    ASSERT_TRUE(ended) << "the program did not end" << failure(desk, "close");
    EXPECT_EQ(client.process().exitStatus(), QProcess::NormalExit) << failure(desk, "close");
    EXPECT_EQ(client.process().exitCode(), ExitCodes::Normal) << failure(desk, "close");
}

} // namespace
