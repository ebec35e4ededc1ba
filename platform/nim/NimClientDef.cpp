/*
 * Converts the IM client records to compact JSON text and back through the nim::json helpers.
 * OtherClientPres has both a Json::Value form and a text form. The list helpers below reuse the
 * Value form, so LoginRes and MultiSpotLoginRes can embed client lists. Each Parse fills a local
 * record and copies it to the caller's only after every read succeeds. ToJson writes every member,
 * including empty strings and empty lists.
 */
#include "platform/nim/NimClientDef.h"

#include "platform/nim/NimJson.h"

#include <json/json.h>

namespace nim {

namespace {

// An empty vector still yields an empty array, so the member is written as [] rather than null.
Json::Value clientsToJson(const std::vector<OtherClientPres> &clients)
{
    Json::Value list(Json::arrayValue);
    for (const OtherClientPres &c : clients)
        list.append(c.ToJsonValue());
    return list;
}

// An absent key counts as success and leaves *out as it was, so the list is optional. A present
// member that is not an array, or any element that fails to parse, returns false.
bool clientsFromJson(const Json::Value &object, const char *key, std::vector<OtherClientPres> *out)
{
    if (!json::has(object, key))
        return true;
    const Json::Value &list = object[key];
    if (!list.isArray())
        return false;
    // Built apart from *out so that one bad element leaves the caller's vector unchanged.
    std::vector<OtherClientPres> clients;
    for (const Json::Value &item : list) {
        OtherClientPres c;
        if (!OtherClientPres::FromJsonValue(item, &c))
            return false;
        clients.push_back(c);
    }
    *out = std::move(clients);
    return true;
}

} // namespace

Json::Value OtherClientPres::ToJsonValue() const
{
    Json::Value v(Json::objectValue);
    v["app_account"] = app_account;
    v["client_type"] = client_type;
    v["client_os"] = client_os;
    v["device_id"] = device_id;
    // The explicit Json::Int64 selects the 64-bit constructor of Json::Value for the millisecond
    // time.
    v["login_time"] = Json::Int64(login_time);
    return v;
}

bool OtherClientPres::FromJsonValue(const Json::Value &v, OtherClientPres *rec)
{
    OtherClientPres r;
    // Only client_os is optional; when missing it keeps the empty default. A client_os of the
    // wrong type still fails, as does a missing or wrongly typed value for any of the other four
    // keys.
    if (!(json::get(v, "app_account", &r.app_account) && json::get(v, "client_type", &r.client_type)
          && json::get(v, "client_os", &r.client_os, false) && json::get(v, "device_id", &r.device_id)
          && json::get(v, "login_time", &r.login_time)))
        return false;
    *rec = r;
    return true;
}

std::string OtherClientPres::ToJson() const
{
    return json::write(ToJsonValue());
}

bool OtherClientPres::Parse(const std::string &text, OtherClientPres *rec)
{
    Json::Value v;
    // The root must be an object, which parseObject checks; the members are then read as
    // FromJsonValue reads them.
    return json::parseObject(text, &v) && FromJsonValue(v, rec);
}

std::string LoginRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["res_code"] = res_code;
    v["login_step"] = login_step;
    // Always written, as [] when there are no other clients.
    v["other_clients"] = clientsToJson(other_clients);
    return json::write(v);
}

bool LoginRes::Parse(const std::string &text, LoginRes *rec)
{
    Json::Value v;
    LoginRes r;
    // res_code and login_step are required; other_clients may be absent, and then the list stays
    // empty.
    if (!(json::parseObject(text, &v) && json::get(v, "res_code", &r.res_code)
          && json::get(v, "login_step", &r.login_step) && clientsFromJson(v, "other_clients", &r.other_clients)))
        return false;
    *rec = r;
    return true;
}

std::string KickoutRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["client_type"] = client_type;
    v["kick_reason"] = kick_reason;
    return json::write(v);
}

bool KickoutRes::Parse(const std::string &text, KickoutRes *rec)
{
    Json::Value v;
    KickoutRes r;
    if (!(json::parseObject(text, &v) && json::get(v, "client_type", &r.client_type)
          && json::get(v, "kick_reason", &r.kick_reason)))
        return false;
    *rec = r;
    return true;
}

std::string MultiSpotLoginRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["notify_type"] = notify_type;
    v["other_clients"] = clientsToJson(other_clients);
    return json::write(v);
}

bool MultiSpotLoginRes::Parse(const std::string &text, MultiSpotLoginRes *rec)
{
    Json::Value v;
    MultiSpotLoginRes r;
    if (!(json::parseObject(text, &v) && json::get(v, "notify_type", &r.notify_type)
          && clientsFromJson(v, "other_clients", &r.other_clients)))
        return false;
    *rec = r;
    return true;
}

std::string KickOtherRes::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["res_code"] = res_code;
    Json::Value ids(Json::arrayValue);
    for (const std::string &id : device_ids)
        ids.append(id);
    v["device_ids"] = ids;
    return json::write(v);
}

bool KickOtherRes::Parse(const std::string &text, KickOtherRes *rec)
{
    Json::Value v;
    KickOtherRes r;
    // device_ids is optional, but when present every element must be a string, or the whole parse
    // fails.
    if (!(json::parseObject(text, &v) && json::get(v, "res_code", &r.res_code)
          && json::get(v, "device_ids", &r.device_ids, false)))
        return false;
    *rec = r;
    return true;
}

std::string SDKConfig::ToJson() const
{
    Json::Value v(Json::objectValue);
    v["database_encrypt_key"] = database_encrypt_key;
    v["preload_attach"] = preload_attach;
    return json::write(v);
}

bool SDKConfig::Parse(const std::string &text, SDKConfig *rec)
{
    Json::Value v;
    SDKConfig r;
    // Both members are optional; a missing preload_attach keeps its default of true.
    if (!(json::parseObject(text, &v) && json::get(v, "database_encrypt_key", &r.database_encrypt_key, false)
          && json::get(v, "preload_attach", &r.preload_attach, false)))
        return false;
    *rec = r;
    return true;
}

std::string ResCodeToJson(NIMResCode code)
{
    Json::Value v(Json::objectValue);
    v["res_code"] = code;
    return json::write(v);
}

bool ParseResCode(const std::string &text, NIMResCode *code)
{
    Json::Value v;
    // c receives the value so that *code is written only when the parse and the read both succeed.
    NIMResCode c = 0;
    if (!(json::parseObject(text, &v) && json::get(v, "res_code", &c)))
        return false;
    *code = c;
    return true;
}

} // namespace nim
