/*
 * Lets tests act as a peer in friend and talk operations, seed and read the service's IM data, and
 * raise IM events at the program's client. Peer actions are built as NimRequests carrying the
 * peer's client id and go through service().request like any client's request. Seeding and reading
 * run closures inside service().locked() and copy results out through variables captured by
 * reference. Injections turn an event struct into JSON and post a task that raises it on
 * kProgramClient under the given registration kind.
 */
#include "platform/nim/fake/NimImScript.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/NimTalk.h"
#include "platform/nim/NimUser.h"
#include "platform/nim/service/NimImRules.h"

#include <json/json.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace nim {

namespace {

    NimService &service()
    {
        return NimService::instance();
    }

    // The request carries the peer's own client id, so the service answers it into that peer's
    // inbox.
    void peerRequest(int client, const char *op, const Json::Value &args)
    {
        NimRequest req;
        req.client = client;
        req.op = op;
        req.args = args;
        service().request(std::move(req));
    }

    void peerSend(int client, const std::string &json)
    {
        Json::Value args(Json::objectValue);
        Json::Value msg;
        // The message text from Talk::Create… is parsed back into a JSON value, so it travels
        // under "msg" as an object rather than as a quoted string.
        json::parseObject(json, &msg);
        args["msg"] = msg;
        peerRequest(client, "nim_talk_send_msg", args);
    }

    std::string newId()
    {
        // Produces a UUID in its hyphenated form without braces, used as the client message id
        // that waitForAck later looks for.
        return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    }

    void inject(const char *kind, const std::string &json)
    {
        // kind and json are captured by value because the task runs later, after this call has
        // returned.
        service().post([kind, json](NimContext &ctx) { ctx.event(kProgramClient, kind, json); });
    }

} // namespace

// ---------------------------------------------------------------- peer actions

std::string NimPeer::sendText(const std::string &to, const std::string &text)
{
    // The id is made here so that it can be both put in the message and returned to the test for
    // matching its acknowledgement.
    const std::string id = newId();
    peerSend(m_id, Talk::CreateTextMessage(to, kNIMSessionTypeP2P, id, text, MessageSetting()));
    return id;
}

std::string NimPeer::sendImage(const std::string &to, const std::string &path)
{
    const std::string id = newId();
    IMImage image;
    const QString file = QString::fromStdString(path);
    QFile f(file);
    // If the file cannot be opened, md5 and size stay as IMImage has them, and the message is
    // still sent with the path.
    if (f.open(QIODevice::ReadOnly)) {
        // The whole file is read into memory to hash it, and the MD5 is kept as lowercase hex
        // text.
        image.md5 = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex().toStdString();
        image.size = QFileInfo(file).size();
    }
    peerSend(m_id, Talk::CreateImageMessage(to, kNIMSessionTypeP2P, id, image, path, MessageSetting()));
    return id;
}

void NimPeer::friendRequest(const std::string &to, int verifyType, const std::string &msg)
{
    Json::Value args(Json::objectValue);
    args["accid"] = to;
    args["verify_type"] = verifyType;
    args["msg"] = msg;
    peerRequest(m_id, "nim_friend_request", args);
}

void NimPeer::deleteFriend(const std::string &accid)
{
    Json::Value args(Json::objectValue);
    args["accid"] = accid;
    peerRequest(m_id, "nim_friend_delete", args);
}

// ---------------------------------------------------------------- seeding

void NimImScript::addFriendship(const std::string &a, const std::string &b, const std::string &aliasOfB,
                                const std::string &aliasOfA)
{
    // The pair is joined inside locked(), so both lists already hold the friendship when this
    // returns.
    service().locked([&](NimState &s) { makeFriends(s.data, a, b, 0, aliasOfB, aliasOfA); });
}

void NimImScript::setFriendProfile(const std::string &owner, const FriendProfile &profile)
{
    // Replaces any profile the owner already holds under the same accid.
    service().locked([&](NimState &s) { s.data.im.friends[owner][profile.accid()] = profile; });
}

int64_t NimImScript::addSysmsg(const SysMessage &msg)
{
    int64_t id = 0;
    // id is written inside the closure, which runs before locked() returns, so the returned value
    // is the stored message's id.
    service().locked([&](NimState &s) { id = storeSysmsg(s.data, msg).msg_id; });
    return id;
}

void NimImScript::addTeam(const std::string &accid, const TeamInfo &team)
{
    // Appends without checking, so adding the same team twice gives two entries.
    service().locked([&](NimState &s) { s.data.im.teams[accid].push_back(team); });
}

void NimImScript::addHistory(const std::string &from, const std::string &to, const std::string &text, int64_t time)
{
    service().locked([&](NimState &s) {
        NimStoredMessage stored;
        stored.demo = true;
        stored.to = to;
        IMMessage &m = stored.msg;
        m.from_id = from;
        // The nick is taken from the sender's account card at seeding time.
        m.from_nick = s.data.accounts[from].card.name();
        m.talk_id = to;
        m.time = time;
        m.msg_body = text;
        // Ids come from a shared counter, so seeded messages number one after another; if the
        // counter stands at 7, this message gets 7 and the client id "history-7".
        m.msg_id = s.data.im.nextMessageId++;
        m.client_msg_id = "history-" + std::to_string(m.msg_id);
        s.data.im.messages.push_back(stored);
    });
}

std::list<FriendProfile> NimImScript::friendsOf(const std::string &accid)
{
    std::list<FriendProfile> out;
    service().locked([&](NimState &s) {
        // An account with no friends list yields an empty result.
        for (const auto &entry : s.data.im.friends[accid])
            out.push_back(entry.second);
    });
    return out;
}

std::vector<SysMessage> NimImScript::sysmsgsOf(const std::string &accid)
{
    std::vector<SysMessage> out;
    // The caller gets a copy taken under the lock, not a view of the live store.
    service().locked([&](NimState &s) { out = s.data.im.sysmsgs[accid]; });
    return out;
}

// ---------------------------------------------------------------- injections

void NimImScript::friendChange(const FriendChangeEvent &event)
{
    inject(kRegFriendChange, event.ToJson());
}

void NimImScript::nameCardChange(const std::list<UserNameCard> &cards)
{
    UserNameCardList list;
    list.list = cards;
    inject(kRegNameCardChange, list.ToJson());
}

void NimImScript::specialRelationship(const SpecialRelationshipChangeEvent &event)
{
    inject(kRegSpecialRelationship, event.ToJson());
}

void NimImScript::talkBatch(const std::list<IMMessage> &messages)
{
    // The messages are wrapped in a list object so that they arrive as one batch event.
    IMMessageList batch;
    batch.list = messages;
    inject(kRegReceiveBatch, batch.ToJson());
}

void NimImScript::sysmsg(const SysMessage &msg)
{
    inject(kRegSysmsg, msg.ToJson());
}

void NimImScript::sessionChange(NIMResCode code, const SessionData &session, int totalUnread)
{
    SessionChangeRes res;
    res.res_code = code;
    res.session = session;
    res.total_unread = totalUnread;
    // totalUnread is sent as given and is not worked out from the stored messages.
    inject(kRegSessionChange, res.ToJson());
}

void NimImScript::teamEvent(const TeamEvent &event)
{
    inject(kRegTeamEvent, event.ToJson());
}

} // namespace nim
