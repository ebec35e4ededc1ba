#include "RtmpTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include "support/EventDeadline.h"

namespace {

// Gets a free port by listening on port 0 and reading back the port the OS assigned. The probe
// closes when it leaves scope, so another process can take the port before nginx binds it; start
// retries for that reason. Returns 0 if listening fails.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// True if a localhost connection succeeds within 200 ms; the socket is aborted straight away.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = socket.waitForConnected(200);
    socket.abort();
    return ok;
}

} // namespace

QString rtmpConfigTemplate()
{
    QFile file(QStringLiteral(QX_SOURCE_DIR "/tools/rtmp/nginx-rtmp.conf.in"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Each placeholder is replaced wherever it appears, with the value inserted verbatim.
QString RtmpTestServer::config(const QString &templateText, const QString &loadModule, const QString &prefix,
                               const QString &listen, const QString &publishAllow)
{
    QString text = templateText;
    text.replace(QLatin1String("@LOAD_MODULE@"), loadModule);
    text.replace(QLatin1String("@PREFIX@"), prefix);
    text.replace(QLatin1String("@LISTEN@"), listen);
    text.replace(QLatin1String("@PUBLISH_ALLOW@"), publishAllow);
    return text;
}

// Has three outcomes that start tells apart with isNull. A null string means nginx or the module
// is missing. An empty, non-null string means nginx -V lists the module as built in, so no
// load_module is needed. Otherwise it returns a load_module line for the first existing candidate,
// with the QX_NGINX_RTMP_MODULE path tried first.
QString RtmpTestServer::loadModuleLine()
{
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (nginx.isEmpty())
        return QString();
    QProcess version;
    version.start(nginx, {QStringLiteral("-V")});
    version.waitForFinished(kEventDeadlineMs);
    // nginx -V prints its build options on standard error.
    if (version.readAllStandardError().contains("rtmp-module"))
        return QStringLiteral("");
    QStringList candidates;
    const QByteArray env = qgetenv("QX_NGINX_RTMP_MODULE");
    if (!env.isEmpty())
        candidates << QString::fromLocal8Bit(env);
    candidates << QStringLiteral("/usr/lib/nginx/modules/ngx_rtmp_module.so")
               << QStringLiteral("/usr/share/nginx/modules/ngx_rtmp_module.so");
    for (const QString &c : candidates)
        if (QFileInfo(c).isFile())
            return QStringLiteral("load_module %1;").arg(c);
    return QString();
}

QString RtmpTestServer::start(const QString &prefixDir, quint16 port, bool refusePublishing)
{
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (nginx.isEmpty())
        return QStringLiteral("nginx is not installed (scripts/setup.sh installs nginx-light and libnginx-mod-rtmp)");
    const QString load = loadModuleLine();
    if (load.isNull())
        return QStringLiteral("nginx's RTMP module is not installed (scripts/setup.sh installs libnginx-mod-rtmp)");
    QString templ = rtmpConfigTemplate();
    if (templ.isEmpty())
        return QStringLiteral("tools/rtmp/nginx-rtmp.conf.in cannot be read");
    // Deleting the localhost allow line makes nginx refuse publishing from this machine; the exact
    // text must still be present.
    if (refusePublishing) {
        const QString allowLocal = QStringLiteral("allow publish 127.0.0.1;");
        if (!templ.contains(allowLocal))
            return QStringLiteral("the config template no longer allows this machine by that line");
        templ.remove(allowLocal);
    }

    const QString prefix = QDir(prefixDir).absolutePath();
    QDir().mkpath(prefix);
    // A given port is tried once: whoever chose it expects that one.
    for (int attempt = 0; attempt < (port ? 1 : 3); ++attempt) {
        // A port of 0 means pick one, with up to three tries.
        m_port = port ? port : freePort();
        if (m_port == 0)
            return QStringLiteral("no free port");
        QFile conf(prefix + QStringLiteral("/nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write the nginx config");
        conf.write(config(templ, load, prefix, QStringLiteral("127.0.0.1:%1").arg(m_port), QString()).toUtf8());
        conf.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Daemon and master process off keep nginx as this one child process, so terminate and
        // kill reach the server itself.
        m_process.start(nginx, {QStringLiteral("-p"), prefix, QStringLiteral("-c"), prefix + QStringLiteral("/nginx.conf"),
                                QStringLiteral("-e"), prefix + QStringLiteral("/error.log"), QStringLiteral("-g"),
                                QStringLiteral("daemon off; master_process off;")});
        if (!m_process.waitForStarted(kEventDeadlineMs))
            return QStringLiteral("nginx does not start");
        // Until it listens, or has ended (a port taken meanwhile, say).
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kEventDeadlineMs && m_process.state() == QProcess::Running) {
            if (accepts(m_port))
                return QString();
            // Serves as a 50 ms pause that returns early if nginx exits.
            m_process.waitForFinished(50);
        }
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Once every attempt has failed, nginx's merged output and its error log give the reason.
    QFile log(prefix + QStringLiteral("/error.log"));
    log.open(QIODevice::ReadOnly);
    return QStringLiteral("nginx does not listen: ") + QString::fromUtf8(m_process.readAll() + log.readAll()).trimmed();
}

void RtmpTestServer::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void RtmpTestServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Asks nginx to exit first, and forces it only after 3 s.
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

RtmpTestServer::~RtmpTestServer()
{
    stop();
}

QString RtmpTestServer::url() const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m_port);
}
