#pragma once

// What the source files of RemoteService share: the names of the requests
// the transport looks at, its Impl and the records it keeps. Only
// Remote*.cpp of this folder include this.

#include "platform/nim/remote/RemoteService.h"

#include "platform/nim/ChatRoomDef.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimJson.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/remote/ImWire.h"
#include "platform/nim/remote/ReconnectPolicy.h"
#include "platform/nim/service/ChatRoomRules.h"
#include "platform/nim/service/NimClientRules.h"
#include "platform/nim/service/NimImRules.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <json/json.h>

#include <QtGlobal>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

class QThread;

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace nim {

const char *const kInitIm = "nim_client_init";
const char *const kInitRoom = "nim_chatroom_init";
const char *const kCleanupIm = "nim_client_cleanup";
const char *const kCleanupRoom = "nim_chatroom_cleanup";
const char *const kLoginOp = "nim_client_login";
const char *const kLogoutOp = "nim_client_logout";
const char *const kRoomExitOp = "nim_chatroom_exit";
const char *const kRoomEnterOp = "nim_chatroom_enter";
const char *const kRoomTokenOp = "nim_plugin_chatroom_request_enter_async";
const char *const kTalkSendOp = "nim_talk_send_msg";
const char *const kRoomSendOp = "nim_chatroom_send_msg";
const char *const kNosUploadOp = "nim_nos_upload";

constexpr std::chrono::seconds kConnectTimeout{5};
constexpr int kHttpTimeoutMs = 5000;
constexpr int kStopWaitMs = 3000;

inline std::string libraryOfName(const std::string &name)
{
    return name.rfind("nim_chatroom_", 0) == 0 ? std::string(kLibraryChatRoom) : std::string(kLibraryIm);
}

inline bool isRegistrationName(const std::string &op)
{
    return op.find("_reg_") != std::string::npos && op.size() > 3 && op.compare(op.size() - 3, 3, "_cb") == 0;
}

class RemoteService::Impl
{
public:
    // A request accepted and not answered yet: one with a sink until its
    // answer, a message send until its acknowledgement. Whichever comes
    // first under m, the reply or the loss of its link, answers it.
    struct Pending {
        std::string op;
        std::string library;
        quint64 generation = 0;
        JsonSink sink;            // empty for a message send
        Json::Value args;         // a send's arguments, a chat-room request's room: what a failure is made of;
                                  // a login's sign-in mark
        bool answerOnLoss = true; // the re-login is made again by the next connection instead
    };
    struct Outgoing {
        std::int64_t id = 0;
        std::string op;
        Json::Value args;
        unsigned link = 0; // the link it was accepted for
    };
    struct Delivery {
        std::string library;
        quint64 generation = 0;
        std::string kind; // an event's registration name; empty for answers
        JsonSink sink;    // an answer's sink
        std::string json;
    };
    enum class Link { Connecting, Up, Down };

    Impl(std::string h, std::uint16_t p) : host(std::move(h)), port(p), work(asio::make_work_guard(io)) {}

    // Requests and answers (RemoteService.cpp), any thread.
    bool request(NimRequest req);
    bool reloginWaitsLocked() const;
    bool replayingSignInLocked() const;
    void failSendLocked(const std::string &op, const Json::Value &args, int code = kNIMResConnectionError);
    void failLocked(const Pending &p, int code = kNIMResConnectionError);
    void failAcceptedLocked();
    void acknowledgedLocked(const std::string &kind, const std::string &text);
    void forgetLocked(const std::string &library);
    void confirmReceivedLocked(const std::string &kind, const std::string &text);
    void enqueueLocked(std::int64_t id, const std::string &op, Json::Value args);
    void onFrame(const std::string &body);

    // Events and callbacks (RemoteDelivery.cpp): the delivery thread.
    void deliverLocked(Delivery d);
    void runDeliveries();
    void trackRoomsLocked(const std::string &kind, const std::string &text);

    // The connection (RemoteLink.cpp): the sender thread and the asio thread.
    void runSender();
    void upload(Outgoing &out);
    void connect();
    void readMore(unsigned serial);
    void write(unsigned serial, std::string bytes);
    void startWrite();
    void keepAlive(unsigned serial);

    // Reconnect and re-login (RemoteReconnect.cpp).
    void lost(const char *why);
    void onHello(const std::string &text);
    void replayLocked(std::deque<std::string> *out);
    void sendHeldLocked();
    void onRelogin(const std::string &text, const std::vector<NimDelivery> &claimed);
    void enterAgain(int64_t room);

    const std::string host;
    const std::uint16_t port;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread ioThread;
    tcp::socket socket{io};
    asio::steady_timer retryTimer{io};
    asio::steady_timer connectTimer{io};
    asio::steady_timer keepAliveTimer{io};
    wire::FrameReader reader;
    std::array<char, 64 * 1024> readBuffer{};
    std::deque<std::string> writeQueue; // asio thread only
    bool writing = false;
    bool connected = false;
    unsigned attemptSerial = 0;

    mutable std::mutex m; // guards what follows
    Link link = Link::Connecting;
    unsigned linkSerial = 0; // bumped at every loss: requests accepted before go nowhere
    bool stopping = false;
    int connectionsMade = 0;
    ReconnectPolicy reconnect; // when the link is tried again
    std::map<std::string, std::map<std::string, JsonSink>> sinks;
    std::map<std::string, quint64> generation;
    std::map<std::string, std::int64_t> fence;
    std::map<std::int64_t, Pending> pending; // by request id; a send by an id of its own, never on the wire
    std::multimap<std::string, std::int64_t> unacked; // sends by ackKey(), in the order they were made
    std::map<std::string, Json::Value> initArgs;
    bool hasLogin = false;
    Json::Value loginArgs;
    // The mark of the program's newest sign-in (loginArgs carry it), and
    // whether the program heard that the service took it: then a login of
    // it goes as a re-login, and a kick-out is about it (one read before is
    // about an older session, unless the replay of this sign-in is on its
    // way). The service tells a replay of a sign-in it took by the mark,
    // also when its answer was lost with the link.
    std::string signIn;
    bool signInTaken = false;
    // The rooms the program wants: from its entry request (made, caught by a
    // loss, or asked for while the link is down) until its exit, a failed
    // entry, an exit event or the library's Cleanup. The re-login enters them,
    // each as what the program's wish rests on: an entry of the user's own
    // that no answer has let in yet goes again as his own (the service may
    // never have had it); a room the service let him into is entered again
    // as the link's own entry, marked automatic. An entry of the user's own
    // written while the re-login's entry waits for its token is the room's
    // entry, and the re-login's comes to nothing (`written` tells).
    enum class RoomWant { Asked, In };
    struct Wanted {
        RoomWant want = RoomWant::Asked;
        unsigned written = 0; // entries of the user's own written for it
    };
    std::map<int64_t, Wanted> rooms;
    // Entry tokens asked for while the link is down: sent once it is back,
    // after the re-login (the service answers in order).
    std::vector<NimRequest> heldTokens;
    // Messages and system messages read whose confirmation the service has
    // not answered, each with the entry that names it (receivedEntry): a
    // re-login names them, so that what the lost connection did deliver is
    // not delivered again.
    std::map<NimDelivery, Json::Value> unconfirmedReceived;
    quint16 filePort = 0;
    std::int64_t nextId = 1;

    std::mutex sendMutex;
    std::condition_variable sendWake;
    std::deque<Outgoing> sendQueue;
    bool sendStop = false;
    QThread *sender = nullptr;

    std::mutex deliveryMutex;
    std::condition_variable deliveryWake;
    std::deque<Delivery> deliveries;
    bool deliveryStop = false;
    QThread *deliverer = nullptr;
};

} // namespace nim
