#pragma once

// What the account service's source files share: the server's inner state
// (see DevServer.cpp for the list of files).

#include "DevServer.h"

#include "DemoData.h"
#include "DevFrames.h"
#include "LogLimiter.h"
#include "PeerConnection.h"

#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <google/protobuf/message.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

class DevServer::Impl
{
public:
    // Signatures of connections kept for signatureOf(), oldest dropped first.
    static constexpr std::size_t kKeptSignatures = 1024;
    // Sessions kept while none of their connections is open, oldest dropped
    // first.
    static constexpr std::size_t kKeptAwaySessions = 1024;
    // A client may queue this many students for the microphone in one class.
    static constexpr std::size_t kMaxQueue = 256;

    static std::string utf8(const QString &text)
    {
        return text.toStdString();
    }

    // A client's session, known by the signature its connections start with:
    // a connection that starts with the signature of a session is that
    // session again (a client that comes back after a lost link keeps its
    // signature and sends no login).
    struct Session {
        std::string signature;
        QString account; // logged-in account, empty when none
        qint64 userid = 0;
        // A login of its account elsewhere that it has not yet been told of
        // for sure: written to noticeConnection (0: to none yet), it counts
        // as told only once a frame is read there after it. A connection the
        // server still holds may be one its client has lost; until then the
        // notice is told again on the session's next connection.
        bool loggedInElsewhere = false;
        int noticeConnection = 0;
        int openConnections = 0;
        std::uint64_t lastSeen = 0; // when its last connection closed
    };
    using SessionPtr = std::shared_ptr<Session>;

    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    struct Connection {
        Connection(asio::io_context &io, int connectionId, const PeerLimits &limits)
            : id(connectionId), peer(std::make_shared<PeerConnection>(io, connectionId, limits))
            , logLimit("connection " + std::to_string(connectionId), limits)
        {
        }
        int id;
        std::shared_ptr<PeerConnection> peer;
        LogLimiter logLimit; // its unanswered frames in the log
        std::string signature;
        // Set with the signature, before any frame is handled.
        SessionPtr session;
    };

    struct ClassState {
        int status = 0;
        int online = 0;
        int camera = 0;
        int screenShare = 0;
        int gag = 0;
        int rowOfWheat = 0;
        qint64 speaker = 0;
        std::vector<std::pair<qint64, std::string>> queue;
        void closeHandsUp() { speaker = 0; queue.clear(); } // nobody queued, nobody on the mic
    };

    explicit Impl(const DemoData &demo) : data(demo), work(asio::make_work_guard(io))
    {
        for (const DemoClass &c : data.classes) {
            ClassState s;
            s.status = c.status;
            s.online = c.online;
            s.camera = c.camera;
            s.screenShare = c.screenShare;
            s.gag = c.gag;
            s.rowOfWheat = c.rowOfWheat;
            classes[c.id] = s;
        }
    }

    // Runs f on the server's thread and waits for it.
    template <typename F>
    auto onIo(F f) -> decltype(f())
    {
        if (!thread.joinable() || std::this_thread::get_id() == thread.get_id())
            return f();
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    void accept();
    void readSignature(const ConnectionPtr &c);
    void readHead(const ConnectionPtr &c);
    void readBody(const ConnectionPtr &c, std::uint32_t length);
    void log(const std::string &text);
    ClassState *stateOf(int classId, ClassState *scratch);
    void onFrame(const ConnectionPtr &c, const DevFrames::Decoded &frame);
    void handleDefault(const ConnectionPtr &c, const google::protobuf::Message &message);
    // One area's requests each; false: not one of them.
    bool handleAccount(const ConnectionPtr &c, const google::protobuf::Message &message);
    bool handleClasses(const ConnectionPtr &c, const google::protobuf::Message &message);
    bool handleLesson(const ConnectionPtr &c, const google::protobuf::Message &message);
    bool handleHandsUp(const ConnectionPtr &c, const google::protobuf::Message &message);
    void apply(const ConnectionPtr &c, const Script &script);

    void send(const ConnectionPtr &c, const google::protobuf::Message &message);
    void sendRaw(const ConnectionPtr &c, const std::string &bytes, std::size_t chunk);
    void close(const ConnectionPtr &c, const std::string &why,
               PeerConnection::CloseMode mode = PeerConnection::CloseMode::Flush);
    ConnectionPtr find(int id) const;

    void onLogin(const ConnectionPtr &c, const LoginRequestMsg &m);
    // The session the signature names, made when it names none; the
    // connection becomes its newest, and a login elsewhere it missed is told.
    void joinSession(const ConnectionPtr &c);
    void leaveSession(const ConnectionPtr &c);
    // The session's newest open connection, or null.
    ConnectionPtr connectionOf(const Session &s) const;
    // Writes the notice to the connection, where it waits for a frame read
    // after it.
    void tellLoggedInElsewhere(const ConnectionPtr &c);
    // A frame read on the connection: a notice written there before it has
    // reached a live client.
    void heardFrom(const ConnectionPtr &c);
    void fillClassInfo(ClassInfomationMsg *out, const DemoClass &c, int power) const;
    const PublicCourseClassInfo *findPublicClass(int classId, const PublicClassInfo **course) const;
    bool userHasClass(const ConnectionPtr &c, qint64 userid, int classId) const;

    DemoData data;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<tcp::acceptor> fullListener;
    // Bound to the listening port after stopListening, never listening: a
    // connect there is refused, and no other program can take the port.
    std::unique_ptr<tcp::socket> portHolder;
    std::vector<int> fillerSockets;
    std::map<int, ConnectionPtr> connections;   // server thread only
    std::map<std::string, SessionPtr> sessions; // server thread only, by signature
    std::uint64_t sessionClock = 0;             // server thread only
    std::map<int, ClassState> classes;          // server thread only
    int nextId = 1;
    std::atomic<std::uint16_t> listenPort{0};

    mutable std::mutex mutex;                   // guards what follows
    std::condition_variable changed;
    QString error;
    std::map<std::string, Script> scripts;
    std::deque<Received> receivedFrames;
    bool recording = true;
    std::size_t recordLimit = 50000;
    std::map<int, std::string> signatures;   // the newest kKeptSignatures
    int signedCount = 0;
    int lastSigned = 0;
    int openCount = 0;
    PeerLimits limits;
    std::function<void(const std::string &)> logSink;
};
