/*
 * Gives tests control over the IM service and its peers. NimPeer sends requests under its client
 * id and reads its own state, which the service fills with answers and events. NimScript passes
 * most calls straight to the NimService singleton, reads state by copying it out inside locked(),
 * and posts tasks that change the program's client and raise events on it. Waits hand a predicate
 * to waitUntil, which checks it again until it holds or the time runs out.
 */
#include "platform/nim/fake/NimScript.h"

#include "platform/nim/service/NimClientRules.h"
#include "platform/nim/service/NimFileHost.h"
#include "platform/nim/service/NimService.h"

#include <json/json.h>

namespace nim {

namespace {

NimService &service()
{
    return NimService::instance();
}

} // namespace

// ---------------------------------------------------------------- peer

void NimPeer::login(const std::string &password)
{
    NimRequest req;
    req.client = m_id;
    req.op = "nim_client_login";
    // The peer logs in as its own account with a fixed app key.
    req.args = Json::Value(Json::objectValue);
    req.args["app_key"] = "peer";
    req.args["account"] = m_accid;
    req.args["password"] = password;
    service().request(std::move(req));
}

void NimPeer::logout()
{
    NimRequest req;
    req.client = m_id;
    req.op = "nim_client_logout";
    req.args = Json::Value(Json::objectValue);
    req.args["type"] = static_cast<int>(kNIMLogoutAppExit);
    service().request(std::move(req));
}

bool NimPeer::online() const
{
    bool on = false;
    service().locked([&](NimState &s) {
        // An unknown client id gives a null state, and the peer then reads as offline.
        if (NimClientState *c = s.client(m_id))
            on = c->online;
    });
    return on;
}

std::vector<NimInboxEntry> NimPeer::inbox() const
{
    std::vector<NimInboxEntry> out;
    service().locked([&](NimState &s) {
        // A copy under the lock, so the caller may read it while the service keeps delivering.
        if (NimClientState *c = s.client(m_id))
            out = c->inbox;
    });
    return out;
}

bool NimPeer::waitFor(const std::function<bool(const NimInboxEntry &)> &pred, int timeoutMs) const
{
    return service().waitUntil(
        [&] {
            // Each check takes a fresh copy of the inbox, so entries that arrived since the last
            // check are seen.
            for (const NimInboxEntry &e : inbox()) {
                if (pred(e))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool NimPeer::waitForKind(const std::string &kind, int timeoutMs) const
{
    return waitFor([&](const NimInboxEntry &e) { return e.kind == kind; }, timeoutMs);
}

bool NimPeer::waitForAck(const std::string &clientMsgId, int timeoutMs) const
{
    return waitFor(
        [&](const NimInboxEntry &e) {
            // Matches when the ack's JSON text contains the id anywhere, as a plain substring
            // search.
            return e.kind == "nim_talk_reg_ack_cb" && e.json.find(clientMsgId) != std::string::npos;
        },
        timeoutMs);
}

// ---------------------------------------------------------------- script

void NimScript::reset()
{
    service().reset();
}

bool NimScript::loadDemoData()
{
    return service().loadDemoData();
}

void NimScript::setAutoRegister(bool on)
{
    service().locked([on](NimState &s) { s.data.autoRegister = on; });
}

void NimScript::addAccount(const std::string &accid, const std::string &password, const UserNameCard &card)
{
    service().locked([&](NimState &s) {
        NimAccount account;
        account.accid = accid;
        account.password = password;
        account.card = card;
        // The card's accid is forced to the key, whatever the given card held.
        account.card.setAccid(accid);
        // An account added again under the same accid replaces the old one, password included.
        s.data.accounts[accid] = account;
    });
}

bool NimScript::hasAccount(const std::string &accid)
{
    bool found = false;
    service().locked([&](NimState &s) { found = s.data.accounts.count(accid) > 0; });
    return found;
}

std::string NimScript::password(const std::string &accid)
{
    std::string out;
    service().locked([&](NimState &s) {
        auto it = s.data.accounts.find(accid);
        // An unknown account gives an empty password.
        if (it != s.data.accounts.end())
            out = it->second.password;
    });
    return out;
}

UserNameCard NimScript::card(const std::string &accid)
{
    UserNameCard out;
    service().locked([&](NimState &s) {
        auto it = s.data.accounts.find(accid);
        // An unknown account gives a default-constructed card.
        if (it != s.data.accounts.end())
            out = it->second.card;
    });
    return out;
}

void NimScript::setNextResult(const std::string &op, int code, int times)
{
    service().setNextResult(op, code, times);
}

void NimScript::setLoginSteps(const std::vector<std::pair<int, int>> &steps)
{
    service().setSteps("nim_client_login", steps);
}

void NimScript::refuse(const std::string &op, int times)
{
    service().refuse(op, times);
}

void NimScript::setDelay(const std::string &op, int ms)
{
    service().setDelay(op, ms);
}

void NimScript::releaseDelayed()
{
    service().releaseDelayed();
}

void NimScript::setClock(std::function<int64_t()> clock)
{
    service().setClock(std::move(clock));
}

void NimScript::disconnect()
{
    service().post([](NimContext &ctx) {
        NimClientState &program = ctx.state().program();
        // The program is taken offline before the disconnect event is raised, so a callback that
        // reads the state sees it offline.
        goOffline(ctx, program);
        ctx.event(kProgramClient, kRegDisconnect, "{}");
    });
}

void NimScript::relogin(const std::vector<std::pair<int, int>> &steps)
{
    service().post([steps](NimContext &ctx) {
        NimClientState &program = ctx.state().program();
        // Each pair is (login step, result code), and one event is sent per step. Only a
        // successful step 3 with a known account brings the program online, and the other clients
        // that goOnline returns go into that event.
        for (const auto &step : steps) {
            LoginRes res;
            res.res_code = step.second;
            res.login_step = step.first;
            if (step.first == 3 && step.second == kNIMResSuccess && !program.accid.empty())
                res.other_clients = goOnline(ctx, program, program.accid);
            ctx.event(kProgramClient, kRegRelogin, res.ToJson());
            // A failed step is the last one sent; with {{1,200},{2,x},{3,200}} and x not success,
            // two events go out.
            if (step.second != kNIMResSuccess)
                break;
        }
    });
}

void NimScript::kickout(int clientType, int reason)
{
    service().post([clientType, reason](NimContext &ctx) {
        // Only the online flag is cleared here, with no goOffline as disconnect() does.
        ctx.state().program().online = false;
        KickoutRes res;
        res.client_type = clientType;
        res.kick_reason = reason;
        ctx.event(kProgramClient, kRegKickout, res.ToJson());
    });
}

void NimScript::multispot(int notifyType, const std::vector<OtherClientPres> &clients)
{
    service().post([notifyType, clients](NimContext &ctx) {
        MultiSpotLoginRes res;
        res.notify_type = notifyType;
        res.other_clients = clients;
        ctx.event(kProgramClient, kRegMultispot, res.ToJson());
    });
}

void NimScript::kickOtherResult(int code, const std::vector<std::string> &deviceIds)
{
    service().post([code, deviceIds](NimContext &ctx) {
        KickOtherRes res;
        res.res_code = code;
        res.device_ids = deviceIds;
        ctx.event(kProgramClient, kRegKickOther, res.ToJson());
    });
}

bool NimScript::programOnline()
{
    bool on = false;
    service().locked([&](NimState &s) { on = s.program().online; });
    return on;
}

std::string NimScript::programAccount()
{
    std::string accid;
    service().locked([&](NimState &s) { accid = s.program().accid; });
    return accid;
}

bool NimScript::programInitialised(const std::string &library)
{
    bool on = false;
    service().locked([&](NimState &s) { on = s.program().initialised(library); });
    return on;
}

std::vector<NimCall> NimScript::calls()
{
    return service().calls();
}

std::vector<std::string> NimScript::callNames()
{
    std::vector<std::string> names;
    // Names come in the log's order, one per request, repeats included.
    for (const NimCall &c : service().calls())
        names.push_back(c.op);
    return names;
}

void NimScript::clearCalls()
{
    service().clearCalls();
}

bool NimScript::waitIdle(int timeoutMs)
{
    return service().waitIdle(timeoutMs);
}

bool NimScript::waitForCall(const std::string &op, int timeoutMs)
{
    return service().waitUntil(
        [&] {
            // Each check reads the whole log again, so a request logged before this call also
            // counts.
            for (const NimCall &c : service().calls()) {
                if (c.op == op)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

NimPeer NimScript::peer(const std::string &accid, int clientType)
{
    // The peer's requests will carry the id that addPeer returns.
    return NimPeer(service().addPeer(accid, clientType), accid, clientType);
}

bool NimScript::workerRunning()
{
    return service().workerRunning();
}

QString NimScript::storeDir()
{
    return service().fileHost().storeDir();
}

quint16 NimScript::fileHostPort()
{
    return service().fileHost().port();
}

} // namespace nim
