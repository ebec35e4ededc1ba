// The demo data of friends, past messages, system messages and teams:
//   "friends": [{"pair": [a, b], "aliases": [a's alias of b, b's alias of a]}]
//   "friendsOfNewAccounts": [accounts an auto-registered account befriends]
//   "talk": [{"from", "to", "body", "time"}] (text messages)
//   "sysmsgs": {receiver: [system messages]}, "teams": {account: [teams]}
//   "autoReplies": {account: text} (the account answers every text message
//   sent to it with text while none of its clients is online)
// Every section is optional; accounts must be among "accounts".

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimImRules.h"

#include <json/json.h>

namespace nim {

namespace {

    bool known(const NimData &data, const std::string &accid)
    {
        return data.accounts.count(accid) > 0;
    }

    // A missing section passes. A non-array section, or any bad item, fails the whole demo load.
    bool readFriends(const Json::Value &root, NimData &data)
    {
        if (!json::has(root, "friends"))
            return true;
        const Json::Value &list = root["friends"];
        if (!list.isArray())
            return false;
        for (const Json::Value &item : list) {
            std::vector<std::string> pair;
            std::vector<std::string> aliases;
            if (!json::get(item, "pair", &pair) || pair.size() != 2 || !known(data, pair[0]) || !known(data, pair[1])
                || pair[0] == pair[1] || !json::get(item, "aliases", &aliases, false) || aliases.size() > 2)
                return false;
            // Pads missing aliases with empty strings, which makeFriends treats as no alias.
            // Example: ["Bob"] becomes ["Bob", ""]. The friendships get time 0.
            aliases.resize(2);
            makeFriends(data, pair[0], pair[1], 0, aliases[0], aliases[1]);
        }
        return true;
    }

    // Each message needs all four fields and two known accounts. Ids come from nextMessageId in
    // file order, with client ids "demo-<id>", and the talk id is the receiver.
    bool readTalk(const Json::Value &root, NimData &data)
    {
        if (!json::has(root, "talk"))
            return true;
        const Json::Value &list = root["talk"];
        if (!list.isArray())
            return false;
        for (const Json::Value &item : list) {
            NimStoredMessage s;
            s.demo = true;
            IMMessage &m = s.msg;
            if (!json::get(item, "from", &m.from_id) || !json::get(item, "to", &s.to) || !known(data, m.from_id)
                || !known(data, s.to) || !json::get(item, "body", &m.msg_body) || !json::get(item, "time", &m.time))
                return false;
            // from_id was checked as known, so operator[] does not add an account here.
            m.from_nick = data.accounts[m.from_id].card.name();
            m.talk_id = s.to;
            m.msg_type = kNIMMessageTypeText;
            m.msg_id = data.im.nextMessageId++;
            m.client_msg_id = "demo-" + std::to_string(m.msg_id);
            data.im.messages.push_back(s);
        }
        return true;
    }

    bool readAutoReplies(const Json::Value &root, NimData &data)
    {
        if (!json::has(root, "autoReplies"))
            return true;
        const Json::Value &map = root["autoReplies"];
        if (!map.isObject())
            return false;
        for (const std::string &accid : map.getMemberNames()) {
            const Json::Value &text = map[accid];
            // An empty reply text fails the load.
            if (!known(data, accid) || !text.isString() || text.asString().empty())
                return false;
            data.im.autoReplies[accid] = text.asString();
        }
        return true;
    }

    // The section must be an object mapping known accounts to arrays. read is called with the
    // account for each item, and the first false fails the load.
    template <class Read> bool readPerAccount(const Json::Value &root, const char *key, NimData &data, const Read &read)
    {
        if (!json::has(root, key))
            return true;
        const Json::Value &map = root[key];
        if (!map.isObject())
            return false;
        for (const std::string &accid : map.getMemberNames()) {
            const Json::Value &list = map[accid];
            if (!known(data, accid) || !list.isArray())
                return false;
            for (const Json::Value &item : list) {
                if (!read(accid, item))
                    return false;
            }
        }
        return true;
    }

    bool readImData(const Json::Value &root, NimData &data)
    {
        std::vector<std::string> newFriends;
        // These accounts are not checked here; imAccountCreated skips any that do not exist.
        if (!json::get(root, "friendsOfNewAccounts", &newFriends, false))
            return false;
        data.im.friendsOfNewAccounts = newFriends;
        // && stops at the first failing section, so later sections are not read, while the changes
        // from earlier ones stay in data.
        return readFriends(root, data) && readTalk(root, data) && readAutoReplies(root, data)
            && readPerAccount(root, "sysmsgs", data,
                              [&](const std::string &accid, const Json::Value &item) {
                                  SysMessage m;
                                  if (!SysMessage::FromJsonValue(item, &m))
                                      return false;
                                  // The receiver comes from the map key, whatever the item itself
                                  // holds.
                                  m.receiver = accid;
                                  storeSysmsg(data, m);
                                  return true;
                              })
            && readPerAccount(root, "teams", data, [&](const std::string &accid, const Json::Value &item) {
                   TeamInfo t;
                   if (!TeamInfo::FromJsonValue(item, &t))
                       return false;
                   data.im.teams[accid].push_back(t);
                   return true;
               });
    }

} // namespace

void registerFriendRules(NimService &service);
void registerTalkRules(NimService &service);
void registerSysMsgRules(NimService &service);

void registerImRules(NimService &service)
{
    registerFriendRules(service);
    registerTalkRules(service);
    registerSysMsgRules(service);
    // After the accounts' section: the friends and messages name accounts.
    service.addDemoSection(readImData);
}

} // namespace nim
