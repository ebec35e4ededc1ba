// The client signed in against the local server and ended by a stop signal,
// as the desktop session ends it at log-out.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

#include "DevServer.h"
#include "protocolbuf/Agreement.pb.h"
#include "support/QxTestEnv.h"

namespace {

class StopSignalTest : public QxTempDirTest
{
protected:
    // Starts the local server and writes internet.ini to point the probe at its port on 127.0.0.1.
    // The test stops if start returns 0.
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        // Silences the server's own logging.
        server.setLog([](const std::string &) {});
        ASSERT_NE(server.start(), 0);
        QFile ini(path(QStringLiteral("internet.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("port=%1\nhost=127.0.0.1\n").arg(server.port()).toUtf8());
    }

    // Counts received LoginRequestMsg messages whose login_type is 1, the kind these tests expect
    // once per signed-in run that is stopped.
    int logouts() const
    {
        int n = 0;
        for (const DevServer::Received &r : server.received()) {
            const auto *login = dynamic_cast<const LoginRequestMsg *>(r.message.get());
            n += login && login->login_type() == 1 ? 1 : 0;
        }
        return n;
    }

    DevServer server;
};

TEST_F(StopSignalTest, TermOrIntEndsASignedInClientByTheExitRoad)
{
    // Each signal gets a fresh client, received list and log.
    for (int signalNumber : {SIGTERM, SIGINT}) {
        const char *name = signalNumber == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(name);
        server.clearReceived();
        QFile::remove(path(QStringLiteral("log.txt")));
        QProcess client;
        client.setWorkingDirectory(workDir());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The probe signs in from the login window at once and prints "main window shown" when the
        // main window exists.
        client.start(builtProgram(QStringLiteral("tests/main/qxclient_probe")), {QStringLiteral("--login=teacher:teacher")});
        ASSERT_TRUE(client.waitForStarted(kEventDeadlineMs));
        QByteArray out;
        // Reads stdout until that line appears or no output arrives within the deadline.
        while (!out.contains("main window shown\n") && client.waitForReadyRead(kEventDeadlineMs))
            out += client.readAllStandardOutput();
        ASSERT_TRUE(out.contains("main window shown\n")) << out.toStdString();
        EXPECT_EQ(logouts(), 0);

        ::kill(pid_t(client.processId()), signalNumber);
        ASSERT_TRUE(client.waitForFinished(kEventDeadlineMs));
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.exitCode(), 0);
        // Waits for the second LoginRequestMsg: the sign-in, then the one sent on the way out.
        EXPECT_TRUE(server.waitFor("LoginRequestMsg", kEventDeadlineMs, nullptr, 2));
        EXPECT_EQ(logouts(), 1);

        QFile log(path(QStringLiteral("log.txt")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // The stop-signal line, carrying the signal's name, must be logged exactly once.
        EXPECT_EQ(text.count(QStringLiteral("收到结束信号 %1，按退出流程结束程序").arg(QLatin1String(name))), 1)
            << text.toStdString();
    }
}

TEST_F(StopSignalTest, ALoginWindowAloneEndsWithoutALogout)
{
    QProcess client;
    client.setWorkingDirectory(workDir());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    client.start(builtProgram(QStringLiteral("tests/main/qxclient_probe")), QStringList());
    ASSERT_TRUE(client.waitForStarted(kEventDeadlineMs));
    QByteArray out;
    // "named mutex:" is printed just before the event loop starts, with only the login window
    // shown.
    while (!out.contains("named mutex:") && client.waitForReadyRead(kEventDeadlineMs))
        out += client.readAllStandardOutput();
    ASSERT_TRUE(out.contains("named mutex:"));
    ::kill(pid_t(client.processId()), SIGTERM);
    ASSERT_TRUE(client.waitForFinished(kEventDeadlineMs));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    // No sign-in was attempted, so no connection may be open and nothing may have been received.
    EXPECT_EQ(server.openConnections(), 0);
    EXPECT_TRUE(server.received().empty());
}

} // namespace
