#pragma once

// The IM service this process hosts on 127.0.0.1 (the way the local server
// hosts it) and the program's IM layer on a link to it, for tests of that
// link through a loss: the host can be stopped (the link drops, new
// connections are refused) and started again on its port. A fixture takes
// it as a second base. Header-only: only tests that link the IM service, its
// remote link and the local server's host include it.

#include "ImServer.h"
#include "platform/nim/NimPluginIn.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimService.h"
#include "support/QxTestEnv.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class HostedIm
{
protected:
    // The host listening on `on` (0: any free port); port is 0 when it
    // could not listen.
    void startServer(quint16 on)
    {
        server = std::make_unique<ImServer>();
        server->setLog([](const std::string &) {});
        port = server->start(on);
    }
    // The program's IM layer on a link to `to` (the host's port, or a relay
    // in front of it), installed; after a loss it tries again quickly.
    void linkProgram(quint16 to)
    {
        program = std::make_shared<nim::RemoteService>("127.0.0.1", to);
        program->setBackoff({50, 100, 200});
        program->start();
        nim::installRemoteService(program);
    }
    // The layer's link taken away, the host gone and the service emptied.
    void unlinkProgram()
    {
        nim::installRemoteService(nullptr);
        program.reset();
        server.reset();
        nim::NimService &service = nim::NimService::instance();
        service.shutdown();
        service.reset();
        service.setCallLog(true);
    }
    // Two answers in a row on the link: whatever the program asked of the
    // service before the first (it answers in order) has been answered by
    // the second's. Each asks for a token of unusedRoom.
    static bool probe(int64_t unusedRoom)
    {
        for (int i = 0; i < 2; ++i) {
            auto answered = std::make_shared<std::atomic<bool>>(false);
            nim::PluginIn::ChatRoomRequestEnterAsync(unusedRoom, [answered](int, const std::string &) {
                *answered = true;
            });
            if (!eventually([&] { return answered->load(); }))
                return false;
        }
        return true;
    }

    std::unique_ptr<ImServer> server;
    quint16 port = 0;
    std::shared_ptr<nim::RemoteService> program;
};
