// Start-up beside a bare Qt widgets program showing the login window's texts:
// wall time from exec to the first turn of the event loop with the login
// window shown, and peak resident memory, each child started afresh (5 runs
// each unless a count is given); the same against an empty window, for
// reference.
// Prints, like the other benchmarks:
//   ratio startup_wall: 2.1 (min 1.9, max 2.4 over 5; target <= 2.50) MET
//   bench_startup [runs]
#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Startup.h"
#include "ZEGO-SDK/src/ZegoCredentials.h"
#include "platform/codecs/CodecLibraries.h"

namespace {

int runApp(int argc, char **argv)
{
    // The in-process kit wants an app id and key; any will do here.
    ZegoCredentialsSource::setSource([] {
        ZegoCredentials c;
        c.appId = 1;
        c.signKey = "bench-start-up-key-0123456789abc";
        return c;
    });
    StartupDeps deps;
    deps.beforeEventLoop = [](const StartupRun &) {
        QTimer::singleShot(0, qApp, [] {
            // The codec libraries must not have been needed to get here.
            std::printf("codecs loaded: %s\n", qxcodecs::loaded() ? "yes" : "no");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    };
    return runClient(argc, argv, deps);
}

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
    int status = 0;
};

Run runChild(const std::string &program, const char *mode, const std::string &dir)
{
    Run r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        execl(program.c_str(), program.c_str(), mode, static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakMiB = double(usage.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.status = status;
    return r;
}

void printRatio(const char *name, std::vector<double> ratios, double target)
{
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("ratio %s: %.2f (min %.2f, max %.2f over %zu; target <= %.2f) %s\n", name, median, ratios.front(),
                ratios.back(), ratios.size(), target, median <= target ? "MET" : "SHORT");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child-app") == 0)
        return runApp(argc, argv);

    int runs = 5;
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) > 0)
            runs = std::atoi(argv[i]);
    char dirTemplate[] = "/tmp/qx-bench-startup-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    // The children start in that folder: name the programs absolutely. The
    // bare one is built beside this one.
    char exe[4096] = {0};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) {
        std::perror("readlink");
        return 1;
    }
    const std::string self = exe;
    const std::string bareProgram = self.substr(0, self.rfind('/') + 1) + "startup_bare_window";
    std::vector<double> wall, peak, peakEmpty;
    // One of each first, unmeasured, so that both start from a warm cache.
    runChild(bareProgram, "--child-bare", dir);
    runChild(self, "--child-app", dir);
    for (int i = 0; i < runs; ++i) {
        const Run bare = runChild(bareProgram, "--child-bare", dir);
        const Run app = runChild(self, "--child-app", dir);
        const Run empty = runChild(bareProgram, "--child-empty", dir);
        if (!bare.ok || !app.ok || !empty.ok) {
            std::fprintf(stderr, "a child failed (bare status %d, app status %d); see %s/log.txt\n", bare.status,
                         app.status, dir.c_str());
            return 1;
        }
        std::printf("run %d: app %.3f s %.1f MiB, bare %.3f s %.1f MiB, empty window %.1f MiB\n", i + 1, app.seconds,
                    app.peakMiB, bare.seconds, bare.peakMiB, empty.peakMiB);
        wall.push_back(app.seconds / bare.seconds);
        peak.push_back(app.peakMiB / bare.peakMiB);
        peakEmpty.push_back(app.peakMiB / empty.peakMiB);
    }
    printRatio("startup_wall", wall, 2.5);
    printRatio("startup_peak_rss", peak, 2.0);
    // Against a window without text, for reference: the difference is what
    // showing the login window's script costs any Qt program.
    std::sort(peakEmpty.begin(), peakEmpty.end());
    std::printf("reference startup_peak_rss vs an empty window: %.2f (min %.2f, max %.2f)\n",
                peakEmpty[peakEmpty.size() / 2], peakEmpty.front(), peakEmpty.back());
    const std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
