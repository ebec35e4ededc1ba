#pragma once

#include <functional>

class MiniDumper;
struct ServiceConfig;
class QString;
class QWidget;
namespace qxos {
class NamedMutex;
}

// What runClient has built when the event loop is about to run.
struct StartupRun {
    QWidget *loginWindow = nullptr;
    MiniDumper *dumper = nullptr;
    const qxos::NamedMutex *mutex = nullptr;
};

// What the caller of runClient may add: the program passes nothing; the test
// probe uses the hook to move the dump folder and to quit, wait or crash.
struct StartupDeps {
    // Runs after the window is shown and the named mutex is taken, just
    // before the event loop.
    std::function<void(const StartupRun &)> beforeEventLoop;
};

// Everything the program does from start to exit; main() only calls this.
// Returns the process's exit code (ExitCodes.h).
int runClient(int argc, char **argv, const StartupDeps &deps = StartupDeps());

// Creates, in a fixed order, the process-wide objects that the windows
// expect to exist (schema descriptors, the link sessions, the IM login
// record). Runs first in runClient; safe to call more than once.
void createCoreObjects();

// Makes the in-process live kit list the sound backend's microphones and
// speakers (key as id, description as name), the names the client's own
// device lists match. runClient does this before the kit starts.
void registerAudioDeviceProviders();

// Installs the network live kit when the service values name a stream
// server ("streamUrl" in "internet.ini"); otherwise the in-process kit stays.
// runClient does this before the kit starts. True when it installed one.
bool chooseLiveKit(const ServiceConfig &config);
// Chooses the IM service the local server hosts when the config names its
// port ("imPort"); true when it did.
bool chooseImService(const ServiceConfig &config);

// Swaps in a downloaded updater: when "qxrenew.exe" and "qxrenew.exe.tmp" in
// the folder are both regular files (not links), the tmp file is renamed over
// the other in one step, so an updater is always there. Failures are ignored.
// runClient passes the program's folder, where "更新" starts the updater
// from (never the working folder).
void replaceUpdater(const QString &programDir);

// The version the start banner shows: the configured one, "v2.0.0" when
// none is set.
QString clientVersion();
// The start banner line for a version.
QString startBanner(const QString &version);

// A step to run after the event loop returned and before the windows and the
// application object are destroyed (stopping and joining worker threads).
// Steps run in the reverse order of their registration.
void addShutdownStep(std::function<void()> step);
