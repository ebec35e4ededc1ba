#pragma once

// A qxdevserver child process with its account and IM ports, in a folder of
// the test's (its file host's store too). For tests of programs that share
// the IM service it hosts. At the end it is asked to stop (SIGTERM) and must
// exit with 0; a sanitizer report in its standard error, or any other end,
// fails the test that ran it.

#include "support/QxTestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <memory>


class ImServerProcess
{
public:
    explicit ImServerProcess(const QString &dir) : m_dir(dir) {}
    ~ImServerProcess() { finish(true); }

    bool start(int imPort = 0)
    {
        finish(true);
        m_errors.clear();
        m_process.reset(new QProcess);
        m_process->setProgram(builtProgram(QStringLiteral("tools/devserver/qxdevserver")));
        m_process->setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--im-port"),
                                 QString::number(imPort)});
        m_process->setWorkingDirectory(m_dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir + QStringLiteral("/cache"));
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start();
        if (!m_process->waitForStarted(kEventDeadlineMs))
            return false;
        QByteArray out;
        const QRegularExpression line(QStringLiteral("qxdevserver IM listening on 127\\.0\\.0\\.1:(\\d+)\n"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kEventDeadlineMs) {
            m_process->waitForReadyRead(200);
            out += m_process->readAllStandardOutput();
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                port = quint16(m.captured(1).toUInt());
                return port != 0;
            }
        }
        return false;
    }
    // Ends the server at once, as a crash would (its exit status is not
    // checked then, its standard error still is).
    void kill() { finish(false); }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    // Everything the server wrote to its standard error so far.
    QByteArray errors()
    {
        if (m_process)
            m_errors += m_process->readAllStandardError();
        return m_errors;
    }

    quint16 port = 0;

private:
    void finish(bool gently)
    {
        if (!m_process)
            return;
        bool stopped = false;
        if (gently) {
            m_process->terminate();
            stopped = m_process->waitForFinished(kEventDeadlineMs);
        }
        if (!stopped) {
            m_process->kill();
            m_process->waitForFinished(kEventDeadlineMs);
        }
        const QByteArray err = errors();
        if (gently) {
            EXPECT_TRUE(stopped) << "qxdevserver did not stop on SIGTERM\n" << err.toStdString();
            EXPECT_TRUE(!stopped || (m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0))
                << "qxdevserver ended with exit code " << m_process->exitCode() << "\n" << err.toStdString();
        }
        EXPECT_TRUE(sanitizerReport(err).isEmpty()) << "qxdevserver: " << err.toStdString();
        m_process.reset();
    }

    QString m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_errors;
};

