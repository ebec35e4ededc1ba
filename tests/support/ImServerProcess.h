#pragma once

// A qxdevserver child process with its account and IM ports, in a folder of
// the test's (its file host's store too), killed at the end. For tests of
// programs that share the IM service it hosts.

#include "support/QxTestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <memory>


class ImServerProcess
{
public:
    explicit ImServerProcess(const QString &dir) : m_dir(dir) {}
    ~ImServerProcess() { kill(); }

    bool start(int imPort = 0)
    {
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
        if (!m_process->waitForStarted(5000))
            return false;
        QByteArray out;
        const QRegularExpression line(QStringLiteral("qxdevserver IM listening on 127\\.0\\.0\\.1:(\\d+)\n"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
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
    void kill()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QByteArray errors() { return m_process ? m_process->readAllStandardError() : QByteArray(); }

    quint16 port = 0;

private:
    QString m_dir;
    std::unique_ptr<QProcess> m_process;
};

