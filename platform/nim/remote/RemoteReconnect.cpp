// The IM service over TCP: a lost link, the wait before the next attempt,
// and the session given again (libraries, callbacks, login, rooms) once it
// is back.

#include "platform/nim/remote/RemoteServiceParts.h"

#include <algorithm>

namespace nim {

int ReconnectPolicy::nextDelayMs()
{
    const int delay =
        m_steps.empty() ? 1000 : m_steps[std::min<std::size_t>(std::size_t(m_attempt), m_steps.size() - 1)];
    ++m_attempt;
    return delay;
}

// The connection failed or ended: report it once, then try again later.
void RemoteService::Impl::lost(const char *why)
{
    ++attemptSerial; // handlers of this connection do nothing more
    connected = false;
    writing = false;
    writeQueue.clear();
    error_code ignored;
    connectTimer.cancel();
    keepAliveTimer.cancel();
    socket.close(ignored);
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(m);
        if (stopping)
            return;
        const bool wasUp = link == Link::Up;
        link = Link::Down;
        ++linkSerial;
        fence.clear();
        if (wasUp) {
            if (hasLogin) {
                deliverLocked(Delivery{kLibraryIm, generation[kLibraryIm], kRegDisconnect, JsonSink(), "{}"});
                for (const auto &wanted : rooms) {
                    Json::Value v(Json::objectValue);
                    v["room_id"] = Json::Int64(wanted.first);
                    v["condition"] = nim_chatroom::kNIMChatRoomLinkConditionDeadAndRetry;
                    deliverLocked(Delivery{kLibraryChatRoom, generation[kLibraryChatRoom], kRoomRegLink,
                                           JsonSink(), json::write(v)});
                }
            }
        }
        failAcceptedLocked();
        delay = reconnect.nextDelayMs();
        if (wasUp)
            qWarning("nim: the IM link was lost (%s); trying again in %d ms", why, delay);
    }
    retryTimer.expires_after(std::chrono::milliseconds(delay));
    retryTimer.async_wait([this](const error_code &e) {
        if (!e)
            connect();
    });
}

void RemoteService::Impl::onHello(const std::string &text)
{
    Json::Value v;
    int files = 0;
    if (json::parseObject(text, &v))
        json::get(v, "files", &files, false);
    std::deque<std::string> replay;
    {
        std::lock_guard<std::mutex> lock(m);
        filePort = quint16(files);
        // After a loss, what was asked before it went nowhere: the
        // session is given again from what the transport remembers.
        const bool again = linkSerial != 0;
        link = Link::Up;
        reconnect.reset();
        if (again)
            replayLocked(&replay);
        sendHeldLocked();
    }
    // What was asked before the first connection, after the replay.
    for (auto it = replay.rbegin(); it != replay.rend(); ++it)
        writeQueue.push_front(std::move(*it));
    startWrite();
    keepAlive(attemptSerial);
}

// A new connection of a program that was signed in: the libraries and
// callbacks again, then the login, whose answers go to the relogin
// callback; the rooms follow once it succeeded.
void RemoteService::Impl::replayLocked(std::deque<std::string> *out)
{
    for (const char *lib : {kLibraryIm, kLibraryChatRoom}) {
        auto init = initArgs.find(lib);
        if (init == initArgs.end())
            continue;
        out->push_back(wire::requestFrame(0, lib == std::string(kLibraryIm) ? kInitIm : kInitRoom, init->second));
        for (const auto &entry : sinks[lib])
            out->push_back(wire::requestFrame(nextId++, entry.first, Json::Value(Json::objectValue)));
    }
    if (!hasLogin || !initArgs.count(kLibraryIm))
        return;
    // The same sign-in again, made by the link and not by the user: marked
    // so once the program heard the service took it; one it did not hear of
    // goes unmarked, and the service tells by the mark whether it took it
    // (its answer lost with the link) or never did (then it is the user's
    // own). With what the program read and the service may not know it has.
    Json::Value args = loginArgs;
    args["relogin"] = signInTaken;
    std::vector<NimDelivery> claimed;
    if (!unconfirmedReceived.empty()) {
        Json::Value &list = args["received"] = Json::Value(Json::arrayValue);
        for (const auto &entry : unconfirmedReceived) {
            list.append(entry.second);
            claimed.push_back(entry.first);
        }
    }
    const std::int64_t id = nextId++;
    pending[id] = Pending{kLoginOp, kLibraryIm, generation[kLibraryIm],
                          [this, claimed](const std::string &text) { onRelogin(text, claimed); }, Json::Value(signIn),
                          false};
    out->push_back(wire::requestFrame(id, kLoginOp, args));
}

// The entry tokens asked for while the link was down go after the replay,
// so the service answers them once the account is signed in again.
void RemoteService::Impl::sendHeldLocked()
{
    for (NimRequest &req : heldTokens) {
        const std::int64_t id = nextId++;
        pending[id] = Pending{req.op, kLibraryIm, generation[kLibraryIm], std::move(req.sink), Json::Value(), true};
        enqueueLocked(id, req.op, std::move(req.args));
    }
    heldTokens.clear();
}

// On the delivery thread.
void RemoteService::Impl::onRelogin(const std::string &text, const std::vector<NimDelivery> &claimed)
{
    JsonSink relogin;
    std::vector<int64_t> again;
    LoginRes res;
    const bool read = LoginRes::Parse(text, &res);
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = sinks[kLibraryIm].find(kRegRelogin);
        // Signed out meanwhile (the service refused the re-login with a
        // kick-out, read before this answer): the kick-out is the news.
        if (it != sinks[kLibraryIm].end() && hasLogin)
            relogin = it->second;
        if (read && res.login_step == 3 && res.res_code == kNIMResSuccess) {
            for (const auto &wanted : rooms)
                again.push_back(wanted.first);
            // The service has taken the claims with the login.
            for (const NimDelivery &done : claimed)
                unconfirmedReceived.erase(done);
        }
    }
    if (relogin)
        relogin(text);
    for (int64_t room : again)
        enterAgain(room);
}

// The re-login's entry of a room still wanted: a token, then the entry,
// made as what the wish for the room is when the token comes. An entry the
// user wrote himself meanwhile is the room's entry, and this one is not
// made. A token lost with this link is not asked for again here: the next
// connection's re-login enters the room. One the service refuses ends the
// room's entry as a failed one.
void RemoteService::Impl::enterAgain(int64_t room)
{
    std::lock_guard<std::mutex> lock(m);
    const auto asked = rooms.find(room);
    if (stopping || link == Link::Down || asked == rooms.end())
        return;
    const unsigned serial = linkSerial; // a token is good on its own connection only
    const unsigned written = asked->second.written;
    JsonSink sink = [this, room, serial, written](const std::string &answer) {
        Json::Value v;
        int code = 0;
        std::string t;
        if (!json::parseObject(answer, &v) || !json::get(v, "res_code", &code) || code == kNIMResConnectionError)
            return; // lost with this link: the next one's re-login enters the room
        if (code != kNIMResSuccess || !json::get(v, "token", &t) || t.empty()) {
            // Refused: told as a failed entry, which the program renews or
            // reports, never a room silently given up.
            Json::Value failed(Json::objectValue);
            failed["room_id"] = Json::Int64(room);
            failed["step"] = nim_chatroom::kNIMChatRoomEnterStepRoomAuthOver;
            failed["error_code"] = code == kNIMResSuccess ? int(kNIMResBadParameter) : code;
            failed["info"] = nim_chatroom::ChatRoomInfo().ToJsonValue();
            failed["member"] = nim_chatroom::ChatRoomMemberInfo().ToJsonValue();
            std::lock_guard<std::mutex> lock(m);
            if (!stopping && rooms.erase(room))
                deliverLocked(Delivery{kLibraryChatRoom, generation[kLibraryChatRoom], kRoomRegEnter, JsonSink(),
                                       json::write(failed)});
            return;
        }
        Json::Value enter(Json::objectValue);
        enter["room_id"] = Json::Int64(room);
        enter["token"] = t;
        // Only a room still wanted and not entered by the user since,
        // decided under the lock his exit and his entry take: one left
        // during the token's round trip stays left, and one he entered
        // himself is entered once.
        std::lock_guard<std::mutex> lock(m);
        const auto wanted = rooms.find(room);
        if (stopping || link == Link::Down || linkSerial != serial || wanted == rooms.end()
            || wanted->second.written != written)
            return;
        // A room the service let him into is entered again by the
        // transport, not the user: a removal the lost connection did not
        // carry refuses it. An entry of his own that no answer let in goes
        // as his own: the service may never have had it.
        if (wanted->second.want == RoomWant::In)
            enter[kRoomEnterAgain] = true;
        enqueueLocked(0, kRoomEnterOp, std::move(enter));
    };
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room);
    const std::int64_t id = nextId++;
    pending[id] = Pending{kRoomTokenOp, kLibraryIm, generation[kLibraryIm], std::move(sink), Json::Value(), true};
    enqueueLocked(id, kRoomTokenOp, std::move(args));
}

} // namespace nim
