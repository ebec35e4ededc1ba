// qxdevserver: the account service on 127.0.0.1 with demo data, and with
// --im-port the IM service that several programs share.
//   qxdevserver [--port N] [--im-port M] [--data FILE]
// Port 0 (the default) takes a free port. The listening lines name the ports;
// SIGINT or SIGTERM ends the server with exit code 0.

#include "DemoData.h"
#include "DemoHeads.h"
#include "DevServer.h"
#include "ImServer.h"

#include "platform/nim/service/NimFileHost.h"
#include "platform/nim/service/NimService.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>

namespace {

int usage(const char *why)
{
    std::cerr << "qxdevserver: " << why << "\n"
              << "usage: qxdevserver [--port N] [--im-port M] [--data FILE]\n";
    return 2;
}

bool parsePort(const char *text, int *port)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 65535)
        return false;
    *port = int(value);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int port = 0;
    int imPort = -1;
    const char *dataFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--port" || arg == "--im-port" || arg == "--data") && i + 1 >= argc)
            return usage((arg + " needs a value").c_str());
        if (arg == "--port") {
            if (!parsePort(argv[++i], &port))
                return usage("the port must be a number from 0 to 65535");
        } else if (arg == "--im-port") {
            if (!parsePort(argv[++i], &imPort))
                return usage("the IM port must be a number from 0 to 65535");
        } else if (arg == "--data") {
            dataFile = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage("the account service on 127.0.0.1 with demo data");
            return 0;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }

    DemoData data;
    if (dataFile) {
        QString error;
        if (!DemoData::load(QString::fromLocal8Bit(dataFile), &data, &error)) {
            std::cerr << "qxdevserver: bad data file " << dataFile << ": " << error.toStdString() << std::endl;
            return 1;
        }
    } else {
        data = DemoData::builtIn();
    }

    // The signals are taken by sigwait below; the server's thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The IM service's worker and file host are Qt threads: they need the
    // application object, though no event loop runs here.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    ImServer im;
    if (imPort >= 0) {
        const std::uint16_t imListening = im.start(std::uint16_t(imPort));
        if (!imListening) {
            std::cerr << "qxdevserver: " << im.errorString().toStdString() << std::endl;
            return 1;
        }
        // The pictures are served by the IM service's file host, whose port
        // the demo records name: they are set before the account service
        // answers anyone.
        QString error;
        if (!DemoHeads::install(&data, nim::NimService::instance(), &error)) {
            std::cerr << "qxdevserver: head pictures: " << error.toStdString() << std::endl;
        } else {
            DemoHeads::queueNotices(data, nim::NimService::instance());
            std::cout << "qxdevserver head pictures on http://127.0.0.1:"
                      << nim::NimService::instance().fileHost().port() << "/" << std::endl;
        }
        std::cout << "qxdevserver IM listening on 127.0.0.1:" << imListening << std::endl;
    }

    DevServer server(data);
    // Frames are recorded for tests only: a long run must not keep them.
    server.setRecording(false);
    const std::uint16_t listening = server.start(std::uint16_t(port));
    if (!listening) {
        std::cerr << "qxdevserver: " << server.errorString().toStdString() << std::endl;
        im.stop();
        return 1;
    }
    std::cout << "qxdevserver listening on 127.0.0.1:" << listening << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    im.stop();
    server.stop();
    // The service's worker may still be busy with what the programs sent
    // last (a burst of texts): it ends here, so that nothing runs on it while
    // the process unwinds and the sanitizers make their exit checks.
    if (nim::NimService *service = nim::NimService::existing())
        service->shutdown();
    return 0;
}
