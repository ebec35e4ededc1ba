#pragma once

// nim::Client: the IM client's life cycle and login, one static function per
// IM SDK operation (the C function each stands for is named beside it). This
// is the one seam a real SDK could sit behind. Requests return at once;
// answers and events come later on the IM service's own thread.

#include "platform/nim/NimClientDef.h"

#include <functional>
#include <string>

namespace nim {

class Client
{
public:
    using LoginCallback = std::function<void(const LoginRes &)>;
    using LogoutCallback = std::function<void(NIMResCode)>;
    using KickoutCallback = std::function<void(const KickoutRes &)>;
    using DisconnectCallback = std::function<void()>;
    using MultiSpotLoginCallback = std::function<void(const MultiSpotLoginRes &)>;
    using KickOtherCallback = std::function<void(const KickOtherRes &)>;

    // nim_client_init: false for an empty application-data folder name.
    static bool Init(const std::string &app_data_dir, const std::string &app_install_dir, const SDKConfig &config);
    // nim_client_reg_auto_relogin_cb (an empty callback unregisters; so for all Reg…Cb)
    static void RegReloginCb(const LoginCallback &cb, const std::string &json_extension = std::string());
    // nim_client_reg_kickout_cb
    static void RegKickoutCb(const KickoutCallback &cb, const std::string &json_extension = std::string());
    // nim_client_reg_disconnect_cb
    static void RegDisconnectCb(const DisconnectCallback &cb, const std::string &json_extension = std::string());
    // nim_client_reg_multispot_login_notify_cb
    static void RegMultispotLoginCb(const MultiSpotLoginCallback &cb,
                                    const std::string &json_extension = std::string());
    // nim_client_reg_kickout_other_client_cb
    static void RegKickOtherClientCb(const KickOtherCallback &cb, const std::string &json_extension = std::string());
    // nim_client_login: answered once per login step (1, 2, 3); 200 at step 3
    // means online; a code other than 200 ends the sequence.
    static void Login(const std::string &app_key, const std::string &account, const std::string &password,
                      const LoginCallback &cb, const std::string &json_extension = std::string());
    // nim_client_logout
    static void Logout(NIMLogoutType type, const LogoutCallback &cb, const std::string &json_extension = std::string());
    // nim_client_cleanup: drops the registrations and whatever is still queued
    // for this client; a later Init works again. Never waits for the service.
    static void Cleanup(const std::string &json_extension = std::string());
};

// Stops the IM service's thread (and its file host), delivering posted events
// on the calling thread meanwhile so that a delivery blocked on a receiver of
// this thread can finish. main() calls it after the event loop returns; tests
// call it in their teardown. The next request starts the service again.
void ShutdownService();

// From now on the IM service is the one the local server hosts at
// host:port, over TCP, instead of the in-process one. Called once at
// start-up, before the first request.
void UseRemoteService(const std::string &host, unsigned short port);

} // namespace nim
