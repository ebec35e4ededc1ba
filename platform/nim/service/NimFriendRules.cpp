// Friends and name cards: requests, deletions, updates, the friend list and
// the cards of known accounts.

#include "platform/nim/NimJson.h"
#include "platform/nim/NimUser.h"
#include "platform/nim/service/NimImRules.h"

#include <json/json.h>

namespace nim {

// Callback names registered by registerFriendRules. The friend events below are sent under
// kRegFriendChange.
const char *const kRegFriendChange = "nim_friend_reg_changed_cb";
const char *const kRegNameCardChange = "nim_user_reg_user_name_card_changed_cb";
const char *const kRegSpecialRelationship = "nim_user_reg_special_relationship_changed_cb";

namespace {

    // Profiles are kept per direction, as owner to other. This returns null when the owner has no
    // entries or none for other.
    FriendProfile *profileOf(NimData &data, const std::string &owner, const std::string &other)
    {
        auto owned = data.im.friends.find(owner);
        if (owned == data.im.friends.end())
            return nullptr;
        auto it = owned->second.find(other);
        return it == owned->second.end() ? nullptr : &it->second;
    }

    // A profile left behind by a delete has a relationship other than normal, so it does not
    // count.
    bool areFriends(NimData &data, const std::string &owner, const std::string &other)
    {
        const FriendProfile *p = profileOf(data, owner, other);
        return p && p->relationship() == kNIMFriendFlagNormal;
    }

    // The code every friend operation starts from: the script's, else the
    // caller's state decides.
    int startCode(NimContext &ctx, const NimRequest &req)
    {
        // Assumes the request's client is known to the state.
        const NimClientState &client = *ctx.state().client(req.client);
        // Being offline overrides only a success code, so a scripted error still wins for a client
        // that is offline.
        int code = req.result(kNIMResSuccess);
        if (code == kNIMResSuccess && !client.online)
            code = kNIMResNotLoggedIn;
        return code;
    }

    // A request for oneself, a verify type outside the Add..Reject range, or an unknown account is
    // refused. Add and Agree befriend both sides at once and notify every online client of both
    // accounts. Every accepted type, Ask and Reject included, also sends a friend-add system
    // message.
    void request(NimContext &ctx, const NimRequest &req)
    {
        const std::string me = ctx.state().client(req.client)->accid;
        std::string other;
        std::string msg;
        int vt = 0;
        json::get(req.args, "accid", &other);
        json::get(req.args, "msg", &msg);
        json::get(req.args, "verify_type", &vt);
        int code = startCode(ctx, req);
        if (code == kNIMResSuccess) {
            if (vt < kNIMVerifyTypeAdd || vt > kNIMVerifyTypeReject || other == me)
                code = kNIMResBadParameter;
            else if (!ctx.data().accounts.count(other))
                code = kNIMResNotExist;
        }
        if (code == kNIMResSuccess) {
            if (vt == kNIMVerifyTypeAdd || vt == kNIMVerifyTypeAgree) {
                makeFriends(ctx.data(), me, other, ctx.now());
                const auto verify = static_cast<NIMVerifyType>(vt);
                eventToAccount(ctx, me, kRegFriendChange, FriendChangeEvent::Add(other, verify, msg).ToJson());
                eventToAccount(ctx, other, kRegFriendChange, FriendChangeEvent::Add(me, verify, msg).ToJson());
            }
            SysMessage note;
            note.msg_type = kNIMSysMsgTypeFriendAdd;
            note.from_account = me;
            note.receiver = other;
            if (vt == kNIMVerifyTypeAsk)
                note.content = msg;
            // The receiver reads the verify type from the attach, as {"vt": vt}. Only Ask also
            // carries msg as content.
            Json::Value attach(Json::objectValue);
            attach["vt"] = vt;
            note.attach = json::write(attach);
            sendSysmsg(ctx, note);
        }
        ctx.answer(req, ResCodeToJson(code));
    }

    // Only a normal friend can be deleted. Both profiles are kept: the caller's relationship
    // becomes not-friend and the other side's passive relationship does. Only the caller's clients
    // get the event; the other account learns of it through the FriendDel system message.
    void deleteFriend(NimContext &ctx, const NimRequest &req)
    {
        const std::string me = ctx.state().client(req.client)->accid;
        std::string other;
        json::get(req.args, "accid", &other);
        int code = startCode(ctx, req);
        if (code == kNIMResSuccess && !areFriends(ctx.data(), me, other))
            code = kNIMResNotExist;
        if (code == kNIMResSuccess) {
            const int64_t now = ctx.now();
            // Cannot be null, since areFriends has just found it.
            FriendProfile *mine = profileOf(ctx.data(), me, other);
            mine->setRelationship(kNIMFriendFlagNotFriend);
            mine->setUpdateTime(now);
            if (FriendProfile *theirs = profileOf(ctx.data(), other, me)) {
                theirs->setPassiveRelationship(kNIMFriendFlagNotFriend);
                theirs->setUpdateTime(now);
            }
            eventToAccount(ctx, me, kRegFriendChange, FriendChangeEvent::Delete(other).ToJson());
            SysMessage note;
            note.msg_type = kNIMSysMsgTypeFriendDel;
            note.from_account = me;
            note.receiver = other;
            sendSysmsg(ctx, note);
        }
        ctx.answer(req, ResCodeToJson(code));
    }

    // The info must name an account the caller has a profile for, whatever its relationship.
    // Fields other than alias, bits and ex in the change are ignored.
    void update(NimContext &ctx, const NimRequest &req)
    {
        const std::string me = ctx.state().client(req.client)->accid;
        FriendProfile change;
        int code = startCode(ctx, req);
        if (code == kNIMResSuccess && !FriendProfile::FromJsonValue(req.args["info"], &change))
            code = kNIMResBadParameter;
        // The lookup runs only after a successful parse, so change.accid() is meaningful.
        FriendProfile *mine = code == kNIMResSuccess ? profileOf(ctx.data(), me, change.accid()) : nullptr;
        if (code == kNIMResSuccess && !mine)
            code = kNIMResNotExist;
        if (code == kNIMResSuccess) {
            // Only what a user may change of his own view of a friend.
            if (change.isSet(FriendProfile::kAlias))
                mine->setAlias(change.alias());
            if (change.isSet(FriendProfile::kBits))
                mine->setBits(change.bits());
            if (change.isSet(FriendProfile::kEx))
                mine->setEx(change.ex());
            mine->setUpdateTime(ctx.now());
            eventToAccount(ctx, me, kRegFriendChange, FriendChangeEvent::Update(*mine).ToJson());
        }
        ctx.answer(req, ResCodeToJson(code));
    }

    // The list includes profiles of every relationship, including deleted friends. A failure is
    // reported in res_code with an empty list.
    void getList(NimContext &ctx, const NimRequest &req)
    {
        const std::string me = ctx.state().client(req.client)->accid;
        FriendListRes res;
        res.res_code = startCode(ctx, req);
        if (res.res_code == kNIMResSuccess) {
            auto owned = ctx.data().im.friends.find(me);
            if (owned != ctx.data().im.friends.end()) {
                for (const auto &entry : owned->second)
                    res.list.push_back(entry.second);
            }
        }
        ctx.answer(req, res.ToJson());
    }

    // No error code is returned. When offline, or when there is no profile, the answer carries a
    // profile holding only the requested accid.
    void getProfile(NimContext &ctx, const NimRequest &req)
    {
        const NimClientState &client = *ctx.state().client(req.client);
        FriendProfileRes res;
        json::get(req.args, "accid", &res.accid);
        res.profile.setAccid(res.accid);
        if (client.online) {
            if (const FriendProfile *p = profileOf(ctx.data(), client.accid, res.accid))
                res.profile = *p;
        }
        ctx.answer(req, res.ToJson());
    }

    // Unknown accounts are skipped without error, and an offline caller gets an empty list.
    void getCards(NimContext &ctx, const NimRequest &req)
    {
        std::vector<std::string> accids;
        json::get(req.args, "accids", &accids);
        UserNameCardList res;
        if (ctx.state().client(req.client)->online) {
            for (const std::string &accid : accids) {
                auto it = ctx.data().accounts.find(accid);
                if (it == ctx.data().accounts.end())
                    continue;
                UserNameCard card = it->second.card;
                // The answer sets the accid on the copy, so the card names the account whatever
                // the stored card holds.
                card.setAccid(accid);
                res.list.push_back(card);
            }
        }
        ctx.answer(req, res.ToJson());
    }

} // namespace

// Sets both directions to normal, which also undoes an earlier delete. A new profile gets default
// fields and now as its create time. An existing one keeps its create time and alias unless a
// non-empty alias is given.
void makeFriends(NimData &data, const std::string &a, const std::string &b, int64_t now, const std::string &aliasOfB,
                 const std::string &aliasOfA)
{
    auto link = [&](const std::string &owner, const std::string &other, const std::string &alias) {
        FriendProfile &p = data.im.friends[owner][other];
        // An empty accid marks an entry that operator[] has just created.
        if (p.accid().empty()) {
            p = FriendProfile(other);
            p.setSource(0);
            p.setAlias(std::string());
            p.setBits(0);
            p.setEx(std::string());
            p.setCreateTime(now);
        }
        p.setRelationship(kNIMFriendFlagNormal);
        p.setPassiveRelationship(kNIMFriendFlagNormal);
        if (!alias.empty())
            p.setAlias(alias);
        p.setUpdateTime(now);
    };
    link(a, b, aliasOfB);
    link(b, a, aliasOfA);
}

// Befriends each listed account that exists, skipping the new account itself.
void imAccountCreated(NimData &data, const std::string &accid, int64_t now)
{
    for (const std::string &other : data.im.friendsOfNewAccounts) {
        if (other != accid && data.accounts.count(other))
            makeFriends(data, accid, other, now);
    }
}

// One account may have several clients online; fn runs for each.
void forEachOnline(NimContext &ctx, const std::string &accid, const std::function<void(NimClientState &)> &fn)
{
    for (auto &entry : ctx.state().clients) {
        if (entry.second.online && entry.second.accid == accid)
            fn(entry.second);
    }
}

// Sends nothing when none of the account's clients is online.
void eventToAccount(NimContext &ctx, const std::string &accid, const std::string &kind, const std::string &json)
{
    forEachOnline(ctx, accid, [&](NimClientState &c) { ctx.event(c.id, kind, json); });
}

// The registrations come first, then each operation, with only its process handler set.
void registerFriendRules(NimService &service)
{
    for (const char *name : {kRegFriendChange, kRegNameCardChange, kRegSpecialRelationship})
        service.addRegistration(name);
    const std::pair<const char *, std::function<void(NimContext &, const NimRequest &)>> ops[] = {
        {"nim_friend_request", request},        {"nim_friend_delete", deleteFriend},
        {"nim_friend_update", update},          {"nim_friend_get_list", getList},
        {"nim_friend_get_profile", getProfile}, {"nim_user_get_user_name_card_online", getCards},
    };
    for (const auto &op : ops) {
        NimOperation operation;
        operation.process = op.second;
        service.addOperation(op.first, operation);
    }
}

} // namespace nim
