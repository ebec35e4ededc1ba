#pragma once

// Records of the IM client: login results, other clients of the account,
// kick-out and multi-spot notifications, the SDK configuration. Each record
// is a copyable struct with ToJson() and Parse(text, &rec); Parse returns
// false on text that is not an object or on a missing or wrongly typed
// member, leaves the record untouched then, and never throws.

#include "platform/nim/NimResCode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace nim {

enum NIMLogoutType {
    kNIMLogoutChangeAccount = 1,
    kNIMLogoutKickedOut = 2,
    kNIMLogoutAppExit = 3, // leaving the application
    kNIMLogoutRelogin = 4,
};

// Kinds of client an account can be logged in from at the same time.
enum NIMClientType {
    kNIMClientTypeDefault = 0,
    kNIMClientTypeAndroid = 1,
    kNIMClientTypeIOS = 2,
    kNIMClientTypePC = 4,
    kNIMClientTypeWeb = 16,
};

// Multi-spot notification: another client of the account came or went.
enum NIMMultiSpotNotifyType {
    kNIMMultiSpotNotifyOut = 0,
    kNIMMultiSpotNotifyIn = 1,
};

// Why a client was kicked out.
enum NIMKickReason {
    kNIMKickReasonSameType = 1,    // the account logged in elsewhere with the same client type
    kNIMKickReasonByOtherClient = 2,
    kNIMKickReasonByServer = 3,
};

struct OtherClientPres {
    std::string app_account;
    int client_type = 0;
    std::string client_os;
    std::string device_id;
    int64_t login_time = 0; // ms since 1970

    std::string ToJson() const;
    static bool Parse(const std::string &text, OtherClientPres *rec);
    Json::Value ToJsonValue() const;
    static bool FromJsonValue(const Json::Value &value, OtherClientPres *rec);
};

struct LoginRes {
    NIMResCode res_code = 0;
    int login_step = 0; // 1 link, 2 login request, 3 login answered
    std::vector<OtherClientPres> other_clients;

    std::string ToJson() const;
    static bool Parse(const std::string &text, LoginRes *rec);
};

struct KickoutRes {
    int client_type = 0; // the client that took over
    int kick_reason = 0;

    std::string ToJson() const;
    static bool Parse(const std::string &text, KickoutRes *rec);
};

struct MultiSpotLoginRes {
    int notify_type = 0;
    std::vector<OtherClientPres> other_clients;

    std::string ToJson() const;
    static bool Parse(const std::string &text, MultiSpotLoginRes *rec);
};

struct KickOtherRes {
    NIMResCode res_code = 0;
    std::vector<std::string> device_ids;

    std::string ToJson() const;
    static bool Parse(const std::string &text, KickOtherRes *rec);
};

struct SDKConfig {
    std::string database_encrypt_key;
    bool preload_attach = true;

    std::string ToJson() const;
    static bool Parse(const std::string &text, SDKConfig *rec);
};

// The plain answer of operations that report only a code: {"res_code": n}.
std::string ResCodeToJson(NIMResCode code);
bool ParseResCode(const std::string &text, NIMResCode *code);

} // namespace nim
