#include "platform/nim/service/NimClientRules.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimImRules.h"

#include <json/json.h>

#include <algorithm>

namespace nim {

const char *const kRegRelogin = "nim_client_reg_auto_relogin_cb";
const char *const kRegKickout = "nim_client_reg_kickout_cb";
const char *const kRegDisconnect = "nim_client_reg_disconnect_cb";
const char *const kRegMultispot = "nim_client_reg_multispot_login_notify_cb";
const char *const kRegKickOther = "nim_client_reg_kickout_other_client_cb";

namespace {

const char *const kLogin = "nim_client_login";
const char *const kLogout = "nim_client_logout";

std::string clientOs(int clientType)
{
    switch (clientType) {
    case kNIMClientTypeAndroid:
        return "Android";
    case kNIMClientTypeIOS:
        return "iOS";
    case kNIMClientTypeWeb:
        return "Web";
    default:
        return "Linux";
    }
}

// The code of step 3 for account and password; an unknown account is created
// when auto-registration is on, a demo account without password takes the
// first one it is given.
int checkLogin(NimData &data, const std::string &accid, const std::string &password)
{
    if (accid.empty() || password.empty())
        return kNIMResWrongLogin;
    auto it = data.accounts.find(accid);
    if (it == data.accounts.end()) {
        if (!data.autoRegister)
            return kNIMResWrongLogin;
        NimAccount account;
        account.accid = accid;
        account.password = password;
        account.card.setAccid(accid);
        data.accounts[accid] = account;
        imAccountCreated(data, accid, 0);
        return kNIMResSuccess;
    }
    if (it->second.password.empty()) {
        it->second.password = password;
        return kNIMResSuccess;
    }
    return it->second.password == password ? kNIMResSuccess : kNIMResWrongLogin;
}

// Whether the service took a sign-in with this mark for the account and
// client type (one of the latest it keeps).
bool tookSignIn(const NimState &state, const std::pair<std::string, int> &key, const std::string &signIn)
{
    if (signIn.empty())
        return false;
    const auto taken = state.takenSignIns.find(key);
    return taken != state.takenSignIns.end()
        && std::find(taken->second.begin(), taken->second.end(), signIn) != taken->second.end();
}

void noteSignInTaken(NimState &state, const std::pair<std::string, int> &key, const std::string &signIn)
{
    if (signIn.empty())
        return;
    std::deque<std::string> &taken = state.takenSignIns[key];
    taken.erase(std::remove(taken.begin(), taken.end(), signIn), taken.end());
    taken.push_back(signIn);
    while (taken.size() > NimState::kKeptSignIns)
        taken.pop_front();
}

// An automatic re-login of a sign-in that a newer one of the same client
// type replaced while its link was down (a laptop waking after its user
// moved to another machine) would take the account back from the newer
// one: it is refused with the kick-out the older sign-in missed, which
// names the client type that took over, and the newer one keeps the
// account and what waits for it. A login with the mark of a sign-in the
// service took is such a replay too, also when the link sends it as the
// user's own (the service's answer was lost with the link, so the program
// never heard it was taken). A login the user makes (a new mark) is the
// newest sign-in again.
bool replacedRelogin(NimContext &ctx, NimClientState &client, const NimRequest &req, const std::string &accid,
                     const std::string &signIn)
{
    bool relogin = false;
    json::get(req.args, "relogin", &relogin, false);
    if (!relogin && !tookSignIn(ctx.state(), {accid, client.clientType}, signIn))
        return false;
    const auto newest = ctx.state().newestSignIn.find({accid, client.clientType});
    if (newest == ctx.state().newestSignIn.end() || newest->second == signIn)
        return false;
    KickoutRes kick;
    kick.client_type = client.clientType;
    kick.kick_reason = kNIMKickReasonSameType;
    ctx.event(client.id, kRegKickout, kick.ToJson()); // before the answer: the link reads it first
    LoginRes res;
    res.res_code = kNIMResForbidden;
    res.login_step = 3;
    ctx.answer(req, res.ToJson());
    return true;
}

void login(NimContext &ctx, const NimRequest &req)
{
    NimClientState &client = *ctx.state().client(req.client);
    std::string accid;
    std::string password;
    std::string signIn;
    json::get(req.args, "account", &accid);
    json::get(req.args, "password", &password);
    json::get(req.args, "sign_in", &signIn, false);
    goOffline(ctx, client);
    if (replacedRelogin(ctx, client, req, accid, signIn))
        return;

    NimSteps steps = req.scriptedSteps;
    if (!req.hasScriptedSteps) {
        const int code = req.hasScriptedResult ? req.scriptedResult : checkLogin(ctx.data(), accid, password);
        steps = {{1, kNIMResSuccess}, {2, kNIMResSuccess}, {3, code}};
    } else {
        for (auto &step : steps) {
            if (step.first == 3)
                step.second = req.result(step.second);
        }
    }
    for (const auto &step : steps) {
        LoginRes res;
        res.res_code = step.second;
        res.login_step = step.first;
        const bool online = step.first == 3 && step.second == kNIMResSuccess;
        if (online) {
            if (!ctx.data().accounts.count(accid)) {
                NimAccount account;
                account.accid = accid;
                account.password = password;
                account.card.setAccid(accid);
                ctx.data().accounts[accid] = account;
                imAccountCreated(ctx.data(), accid, ctx.now());
            }
            client.signIn = signIn;
            ctx.state().newestSignIn[{accid, client.clientType}] = signIn;
            noteSignInTaken(ctx.state(), {accid, client.clientType}, signIn);
            res.other_clients = goOnline(ctx, client, accid);
        }
        ctx.answer(req, res.ToJson());
        if (step.second != kNIMResSuccess)
            break;
        if (online) // what waited for the account, after the login answer
            imAccountOnline(ctx, client, req.args.isMember("received") ? req.args["received"] : Json::Value());
    }
}

void logout(NimContext &ctx, const NimRequest &req)
{
    NimClientState &client = *ctx.state().client(req.client);
    const int code = req.result(kNIMResSuccess);
    goOffline(ctx, client);
    ctx.answer(req, ResCodeToJson(code));
}

bool readAccounts(const Json::Value &root, NimData &data)
{
    if (json::has(root, "autoRegister") && !json::get(root, "autoRegister", &data.autoRegister))
        return false;
    if (!json::has(root, "accounts"))
        return true;
    const Json::Value &list = root["accounts"];
    if (!list.isArray())
        return false;
    for (const Json::Value &item : list) {
        NimAccount account;
        if (!json::get(item, "accid", &account.accid) || account.accid.empty()
            || !json::get(item, "password", &account.password, false))
            return false;
        Json::Value card = json::has(item, "card") ? item["card"] : Json::Value(Json::objectValue);
        if (!card.isObject())
            return false;
        card["accid"] = account.accid;
        if (!UserNameCard::FromJsonValue(card, &account.card))
            return false;
        data.accounts[account.accid] = account;
    }
    return true;
}

} // namespace

OtherClientPres presenceOf(const NimClientState &client)
{
    OtherClientPres p;
    p.app_account = client.accid;
    p.client_type = client.clientType;
    p.client_os = clientOs(client.clientType);
    p.device_id = client.deviceId;
    p.login_time = client.loginTime;
    return p;
}

std::vector<OtherClientPres> goOnline(NimContext &ctx, NimClientState &client, const std::string &accid)
{
    client.online = true;
    client.accid = accid;
    client.loginTime = ctx.now();
    std::vector<OtherClientPres> others;
    for (auto &entry : ctx.state().clients) {
        NimClientState &other = entry.second;
        if (other.id == client.id || !other.online || other.accid != accid)
            continue;
        if (other.clientType == client.clientType) {
            other.online = false;
            imClientLeft(ctx.data(), other); // its deliveries go to the new client
            KickoutRes kick;
            kick.client_type = client.clientType;
            kick.kick_reason = kNIMKickReasonSameType;
            ctx.event(other.id, kRegKickout, kick.ToJson());
        } else {
            others.push_back(presenceOf(other));
            MultiSpotLoginRes note;
            note.notify_type = kNIMMultiSpotNotifyIn;
            note.other_clients.push_back(presenceOf(client));
            ctx.event(other.id, kRegMultispot, note.ToJson());
        }
    }
    return others;
}

void goOffline(NimContext &ctx, NimClientState &client)
{
    if (!client.online)
        return;
    client.online = false;
    // What it left unconfirmed waits for this account, whatever the client
    // signs in as next.
    imClientLeft(ctx.data(), client);
    for (auto &entry : ctx.state().clients) {
        NimClientState &other = entry.second;
        if (other.id == client.id || !other.online || other.accid != client.accid)
            continue;
        MultiSpotLoginRes note;
        note.notify_type = kNIMMultiSpotNotifyOut;
        note.other_clients.push_back(presenceOf(client));
        ctx.event(other.id, kRegMultispot, note.ToJson());
    }
}

void registerClientRules(NimService &service)
{
    NimOperation init;
    init.needsInit = false;
    init.immediate = [](NimContext &ctx, NimRequest &req) {
        NimClientState &client = *ctx.state().client(req.client);
        std::string dir;
        std::string installDir;
        json::get(req.args, "app_data_dir", &dir);
        json::get(req.args, "app_install_dir", &installDir);
        if (dir.empty())
            return false;
        client.library(kLibraryIm).initialised = true;
        client.appDataDir = dir;
        client.installDir = installDir;
        client.configJson = json::write(req.args["config"]);
        return true;
    };
    service.addOperation("nim_client_init", init);

    for (const char *name : {kRegRelogin, kRegKickout, kRegDisconnect, kRegMultispot, kRegKickOther})
        service.addRegistration(name);

    NimOperation loginOp;
    loginOp.process = login;
    service.addOperation(kLogin, loginOp);

    NimOperation logoutOp;
    logoutOp.process = logout;
    service.addOperation(kLogout, logoutOp);

    // A sign-out at once (the server checks a sender against it); what is
    // still queued of the old session is dropped.
    NimOperation cleanup;
    cleanup.cleanup = true;
    cleanup.immediate = [](NimContext &ctx, NimRequest &req) {
        NimClientState &client = *ctx.state().client(req.client);
        goOffline(ctx, client);
        client.library(kLibraryIm).cleanUp();
        return true;
    };
    service.addOperation("nim_client_cleanup", cleanup);
    service.addClientGone([](NimContext &ctx, int id) {
        NimClientState *client = ctx.state().client(id);
        if (!client)
            return;
        // Its link went down signed in: the program will sign in again.
        if (client->online && client->remote)
            imClientAway(ctx.data(), *client);
        goOffline(ctx, *client);
    });

    service.addDemoSection(readAccounts);
}

} // namespace nim
