#pragma once

// The world of scripts/run.sh inside the twin: the account service with the
// built-in demo data, its head pictures served by the IM service's file
// host and the service's notice queued for every demo user, and the
// in-process IM service with its own demo data. "internet.ini" names the
// account service and the service account, as run.sh writes it.

#include <QString>

class DevServer;

namespace demoworld {

// Roads that take place in this world: "demo" and "role-<account>".
bool isDemoRoad(const QString &road);
// Once the application exists. False with a reason.
bool start(QString *error);
void stop();
DevServer *server();

} // namespace demoworld
