// Test-only twin of the client for the end-to-end roads: runClient over the
// in-process services, with a driver that acts as the user once the event
// loop runs.
//   --road=A|B|drop|down|kick|hostile|nomic|quit|sigterm|refused   the road to take
//                                        (demo and role-<account>: RoadDemo.h)
//   --shots=DIR                          pictures of the windows go to DIR
// Prints one line per step ("step N ok" / "step N FAIL: why"), or
// "skip: why" when the road cannot run here, then
// "road <name> passed|failed" and "client returned N"; exits non-zero on
// any failure.
#include "Road.h"
#include "RoadDemo.h"
#include "RoadParts.h"

#include "support/DemoWorld.h"
#include "support/E2EShots.h"
#include "support/E2EWorld.h"

#include "Form/LoginForm.h"
#include "Startup.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

std::unique_ptr<Road> makeRoad(const QString &name, LoginForm *loginWindow)
{
    if (name == QLatin1String("A") || name == QLatin1String("drop") || name == QLatin1String("down"))
        return makeRoadA(name, loginWindow);
    if (name == QLatin1String("B") || name == QLatin1String("kick") || name == QLatin1String("hostile")
        || name == QLatin1String("nomic"))
        return makeRoadB(name, loginWindow);
    if (name == QLatin1String("quit") || name == QLatin1String("sigterm") || name == QLatin1String("refused"))
        return makeRoadEnds(name, loginWindow);
    return makeDemoRoad(name, loginWindow);
}

int main(int argc, char **argv)
{
    QString road = QStringLiteral("A");
    QString shots;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--road=", 7) == 0)
            road = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strncmp(argv[i], "--shots=", 8) == 0)
            shots = QString::fromLocal8Bit(argv[i] + 8);
        else
            rest.push_back(argv[i]);
    }
    rest.push_back(nullptr);

    E2EWorld &world = E2EWorld::instance();
    world.setOptions(roadWorld(road));
    world.installBeforeClient();

    int failures = 0;
    StartupDeps deps;
    deps.beforeEventLoop = [&](const StartupRun &run) {
        setE2eShotsFolder(shots);
        QString error;
        const bool started =
            demoworld::isDemoRoad(road) ? demoworld::start(&error) : world.startInApplication(&error);
        if (!started) {
            std::printf("world FAIL: %s\n", qPrintable(error));
            failures = 1;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
            return;
        }
        auto *login = qobject_cast<LoginForm *>(run.loginWindow);
        QTimer::singleShot(0, qApp, [&failures, road, login] {
            std::unique_ptr<Road> r = makeRoad(road, login);
            if (!r) {
                std::printf("unknown road %s\n", qPrintable(road));
                failures = 1;
            } else {
                failures = r->run();
                if (afterRoad)
                    afterRoad();
                r.reset();
            }
            const QStringList warnings = E2EWorld::instance().connectWarnings();
            for (const QString &w : warnings)
                std::printf("connect warning: %s\n", qPrintable(w));
            if (!warnings.isEmpty())
                failures = 1;
            std::printf("road %s %s\n", qPrintable(road), failures ? "failed" : "passed");
            std::fflush(stdout);
            QCoreApplication::exit(failures ? 1 : 0);
        });
    };

    const int code = runClient(static_cast<int>(rest.size() - 1), rest.data(), deps);
    world.stop();
    demoworld::stop();
    std::printf("client returned %d\n", code);
    std::fflush(stdout);
    return failures ? 1 : 0;
}
