/*
 * Implements nim::Client by turning each call into a named request to the IM service through
 * api::request. The arguments are packed in a jsoncpp object, and the caller's callback is wrapped
 * in a sink that decodes the answer. Record answers go through recordSink, which is given the
 * record type and the operation name; the logout code goes through codeSink, and the argument-less
 * disconnect event through voidSink. The two free functions choose or stop the service itself:
 * UseRemoteService installs a TCP service, and ShutdownService stops the remote one and then the
 * in-process one.
 */
#include "platform/nim/NimClient.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimApiSupport.h"

#include <json/json.h>

namespace nim {

bool Client::Init(const std::string &app_data_dir, const std::string &app_install_dir, const SDKConfig &config)
{
    Json::Value args(Json::objectValue);
    args["app_data_dir"] = app_data_dir;
    args["app_install_dir"] = app_install_dir;
    Json::Value configObject(Json::objectValue);
    // The config record is serialised and reparsed so that it travels as a nested object under
    // "config" rather than as a string.
    json::parseObject(config.ToJson(), &configObject);
    args["config"] = configObject;
    // Init returns the request's own result. The other functions here drop that result and answer,
    // if at all, through their sinks.
    return api::request("nim_client_init", args);
}

void Client::RegReloginCb(const LoginCallback &cb, const std::string &)
{
    api::request("nim_client_reg_auto_relogin_cb", Json::Value(Json::objectValue),
                 api::recordSink<LoginRes>("nim_client_reg_auto_relogin_cb", cb));
}

void Client::RegKickoutCb(const KickoutCallback &cb, const std::string &)
{
    api::request("nim_client_reg_kickout_cb", Json::Value(Json::objectValue),
                 api::recordSink<KickoutRes>("nim_client_reg_kickout_cb", cb));
}

void Client::RegDisconnectCb(const DisconnectCallback &cb, const std::string &)
{
    api::request("nim_client_reg_disconnect_cb", Json::Value(Json::objectValue), api::voidSink(cb));
}

void Client::RegMultispotLoginCb(const MultiSpotLoginCallback &cb, const std::string &)
{
    api::request("nim_client_reg_multispot_login_notify_cb", Json::Value(Json::objectValue),
                 api::recordSink<MultiSpotLoginRes>("nim_client_reg_multispot_login_notify_cb", cb));
}

void Client::RegKickOtherClientCb(const KickOtherCallback &cb, const std::string &)
{
    api::request("nim_client_reg_kickout_other_client_cb", Json::Value(Json::objectValue),
                 api::recordSink<KickOtherRes>("nim_client_reg_kickout_other_client_cb", cb));
}

void Client::Login(const std::string &app_key, const std::string &account, const std::string &password,
                   const LoginCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    args["app_key"] = app_key;
    args["account"] = account;
    args["password"] = password;
    api::request("nim_client_login", args, api::recordSink<LoginRes>("nim_client_login", cb));
}

void Client::Logout(NIMLogoutType type, const LogoutCallback &cb, const std::string &)
{
    Json::Value args(Json::objectValue);
    // The logout type is sent as its int value.
    args["type"] = static_cast<int>(type);
    api::request("nim_client_logout", args, api::codeSink("nim_client_logout", cb));
}

void Client::Cleanup(const std::string &)
{
    // Sent with no arguments and no sink, so nothing is called back.
    api::request("nim_client_cleanup");
}

void UseRemoteService(const std::string &host, unsigned short port)
{
    // The remote is started before installRemoteService makes it the service that requests use.
    auto remote = std::make_shared<RemoteService>(host, port);
    remote->start();
    installRemoteService(remote);
}

void ShutdownService()
{
    // Each service is shut down only when present: the remote one first, then the in-process one
    // if one exists.
    if (const auto remote = remoteService())
        remote->shutdown();
    if (NimService *service = NimService::existing())
        service->shutdown();
}

} // namespace nim
