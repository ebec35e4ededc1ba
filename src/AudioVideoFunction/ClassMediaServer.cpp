/*
 * Tracks the current media role in a file-level pointer. Instance fills it with a do-nothing base
 * made on first use, and InitMediaServer cleans up the old role, then swaps in the student or
 * teacher singleton. The base's operations return false or do nothing.
 */
#include "AudioVideoFunction/ClassMediaServer.h"

#include "AudioVideoFunction/StudentMedia.h"
#include "AudioVideoFunction/TeacherMedia.h"

namespace {
// Used on the GUI thread only.
ClassMediaServer *g_current = nullptr;
} // namespace

ClassMediaServer::ClassMediaServer(QObject *parent)
    : QObject(parent)
{
}

ClassMediaServer::~ClassMediaServer()
{
    // Clears the pointer only if it still names this object; the next Instance call then returns
    // the base.
    if (g_current == this)
        g_current = nullptr;
}

ClassMediaServer *ClassMediaServer::Instance()
{
    // The do-nothing role lives for the whole run, like the two real ones,
    // and stays reachable when a real role replaces it.
    static ClassMediaServer *base = nullptr;
    if (!g_current) {
        if (!base)
            base = new ClassMediaServer;
        g_current = base;
    }
    return g_current;
}

void ClassMediaServer::makeCurrent(ClassMediaServer *server)
{
    g_current = server;
}

bool ClassMediaServer::InitMediaServer(int kind)
{
    // The cleanup runs before the switch, even when the kind turns out to be unknown.
    if (g_current)
        g_current->DeleteMediaServer();
    switch (kind) {
    case USERS_STUDENT:
    case USERS_ASSISTANT:
        makeCurrent(StudentMedia::Instance());
        return true;
    case USERS_TEACHER:
        makeCurrent(TeacherMedia::Instance());
        return true;
    default:
        return false;
    }
}

bool ClassMediaServer::DeleteMediaServer() { return true; }
bool ClassMediaServer::ScreenShareStart(unsigned int, QWidget *) { return false; }
bool ClassMediaServer::ScreenShareStop() { return false; }
void ClassMediaServer::setParam(int) {}
void ClassMediaServer::setParam2(int) {}
bool ClassMediaServer::CameraStart(QWidget *) { return false; }
bool ClassMediaServer::CameraStop() { return false; }
void ClassMediaServer::setId(int) {}
void ClassMediaServer::setParams(int, int) {}
