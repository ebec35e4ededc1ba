#pragma once

// The IM layer's entry to the IM SDK: initialise it, register the client
// callbacks, log in and out, clean up. All static.

#include "platform/nim/NimClientDef.h"

#include <string>

namespace nim_varorudez {

class QXLoginManager
{
public:
    // Initialises the SDK (data folder and database key from the service
    // keys, no attachment preloading), then RegAllCallBack.
    static void InitClient();
    // Registers relogin, kick-out, disconnect, multi-spot and kick-other.
    static void RegAllCallBack();
    // Records account and password, then starts the login; returns at once.
    static void DoLogin(std::string account, std::string password);
    // Logs in again with the recorded account and password.
    static void ReLogin();
    static void DoLogout(nim::NIMLogoutType type);
    // Unregisters the client callbacks and cleans the SDK up; never waits for
    // the IM thread, so it is safe while that thread is blocked on the GUI.
    static void UninitClient();
};

} // namespace nim_varorudez
