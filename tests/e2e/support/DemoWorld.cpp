/*
 * Runs the demo world: it builds the built-in demo data, installs its head pictures and queues its
 * notices in the IM service, starts the account service on that data, and writes "internet.ini"
 * with the service's port and the service account. stop() halts the server but keeps both objects
 * alive, so server() stays valid afterwards.
 */
#include "DemoWorld.h"

#include "DemoData.h"
#include "DemoHeads.h"
#include "DevServer.h"

#include "platform/nim/service/NimService.h"

#include <QFile>

#include <memory>

namespace demoworld {

namespace {

std::unique_ptr<DemoData> g_data;
std::unique_ptr<DevServer> g_server;

} // namespace

bool isDemoRoad(const QString &road)
{
    // "role-teacher" matches and "demos" does not; the prefix check has no length bound.
    return road == QLatin1String("demo") || road.startsWith(QLatin1String("role-"));
}

bool start(QString *error)
{
    g_data = std::make_unique<DemoData>(DemoData::builtIn());
    nim::NimService &im = nim::NimService::instance();
    // Heads and notices go into the IM service before the account service runs on the same data.
    if (!DemoHeads::install(g_data.get(), im, error))
        return false;
    DemoHeads::queueNotices(*g_data, im);
    g_server = std::make_unique<DevServer>(*g_data);
    g_server->setLog([](const std::string &) {});
    // A port of 0 means the server did not start.
    if (g_server->start() == 0) {
        *error = QStringLiteral("the account service does not start: %1").arg(g_server->errorString());
        return false;
    }
    const QByteArray ini = QStringLiteral("[General]\nhost=127.0.0.1\nport=%1\nserviceAccounts=%2\n")
                               .arg(g_server->port())
                               .arg(QLatin1String(DemoHeads::serviceAccount()))
                               .toUtf8();
    QFile f(QStringLiteral("internet.ini"));
    // A short write counts as a failure, as a failed open does.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(ini) != ini.size()) {
        *error = QStringLiteral("cannot write internet.ini");
        return false;
    }
    return true;
}

void stop()
{
    if (g_server)
        g_server->stop();
}

DevServer *server()
{
    return g_server.get();
}

} // namespace demoworld
