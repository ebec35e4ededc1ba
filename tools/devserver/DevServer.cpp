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

namespace {

// Signatures of connections kept for signatureOf(), oldest dropped first.
constexpr std::size_t kKeptSignatures = 1024;
// A client may queue this many students for the microphone in one class.
constexpr std::size_t kMaxQueue = 256;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

class DevServer::Impl
{
public:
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
        QString account;       // logged-in account, empty when none
        qint64 userid = 0;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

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
    void apply(const ConnectionPtr &c, const Script &script);

    void send(const ConnectionPtr &c, const google::protobuf::Message &message);
    void sendRaw(const ConnectionPtr &c, const std::string &bytes, std::size_t chunk);
    void close(const ConnectionPtr &c, const std::string &why,
               PeerConnection::CloseMode mode = PeerConnection::CloseMode::Flush);
    ConnectionPtr find(int id) const;

    void onLogin(const ConnectionPtr &c, const LoginRequestMsg &m);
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

void DevServer::Impl::log(const std::string &text)
{
    if (text.empty()) // a line the connection's limit holds back
        return;
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard<std::mutex> lock(mutex);
        sink = logSink;
    }
    if (sink)
        sink(text);
    else
        std::cerr << "qxdevserver: " << text << std::endl;
}

DevServer::Impl::ClassState *DevServer::Impl::stateOf(int classId, ClassState *scratch)
{
    const auto it = classes.find(classId);
    if (it != classes.end())
        return &it->second;
    // Public classes get a state on first use; any other id a client names
    // gets a throw-away one, so made-up ids cost nothing.
    if (findPublicClass(classId, nullptr))
        return &classes[classId];
    *scratch = ClassState();
    return scratch;
}

void DevServer::Impl::accept()
{
    if (!acceptor || !acceptor->is_open())
        return;
    PeerLimits peerLimits;
    {
        std::lock_guard<std::mutex> lock(mutex);
        peerLimits = limits;
    }
    auto c = std::make_shared<Connection>(io, nextId, peerLimits);
    acceptor->async_accept(c->peer->socket(), [this, c](const error_code &ec) {
        if (ec) {
            if (ec != asio::error::operation_aborted)
                accept();
            return;
        }
        ++nextId;
        error_code ignored;
        c->peer->socket().set_option(tcp::no_delay(true), ignored);
        const std::weak_ptr<Connection> weak = c;
        c->peer->setFailureHandler([this, weak](const std::string &why) {
            if (const ConnectionPtr failed = weak.lock()) {
                if (why.rfind("write failed: ", 0) == 0)
                    log("connection " + std::to_string(failed->id) + ": " + why);
                close(failed, why, PeerConnection::CloseMode::Now);
            }
        });
        connections[c->id] = c;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++openCount;
        }
        readSignature(c);
        accept();
    });
}

void DevServer::Impl::readSignature(const ConnectionPtr &c)
{
    c->peer->read(36, PeerConnection::Wait::Frame, "its signature", [this, c](std::string head) {
        if (DevFrames::readBe32(head.data()) != 32) {
            close(c, "garbage instead of the signature packet");
            return;
        }
        c->signature = head.substr(4, 32);
        {
            std::lock_guard<std::mutex> lock(mutex);
            signatures[c->id] = c->signature;
            while (signatures.size() > kKeptSignatures)
                signatures.erase(signatures.begin());
            ++signedCount;
            lastSigned = c->id;
        }
        changed.notify_all();
        readHead(c);
    });
}

void DevServer::Impl::readHead(const ConnectionPtr &c)
{
    // Between frames the connection may rest (up to the idle time-out).
    c->peer->read(4, PeerConnection::Wait::Idle, "a frame length", [this, c](std::string head) {
        const std::uint32_t length = DevFrames::readBe32(head.data());
        if (length == 0) {
            readHead(c);
            return;
        }
        if (length > DevFrames::kMaxLength) {
            close(c, "frame length " + std::to_string(length) + " over the limit");
            return;
        }
        readBody(c, length);
    });
}

void DevServer::Impl::readBody(const ConnectionPtr &c, std::uint32_t length)
{
    // The buffer grows with what arrives, and the body must be complete
    // within the frame time-out.
    c->peer->read(length, PeerConnection::Wait::Frame, "a frame body", [this, c](std::string body) {
        const DevFrames::Decoded frame = DevFrames::decodeBody(body);
        if (!frame.ok) {
            close(c, "garbage frame: " + frame.error);
            return;
        }
        onFrame(c, frame);
        if (c->peer->isOpen())
            readHead(c);
    });
}

void DevServer::Impl::onFrame(const ConnectionPtr &c, const DevFrames::Decoded &frame)
{
    Script script;
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (recording) {
            receivedFrames.push_back(Received{c->id, frame.signature, frame.typeName, frame.message, frame.complete});
            while (receivedFrames.size() > recordLimit)
                receivedFrames.pop_front();
        }
        const auto it = scripts.find(frame.typeName);
        if (it != scripts.end()) {
            script = it->second;
            scripted = true;
        }
    }
    changed.notify_all();
    if (scripted) {
        apply(c, script);
        return;
    }
    if (!frame.complete) {
        log(c->logLimit.filter(frame.typeName + " lacks required fields; not answered"));
        return;
    }
    handleDefault(c, *frame.message);
}

void DevServer::Impl::apply(const ConnectionPtr &c, const Script &script)
{
    switch (script.kind) {
    case Script::Reply:
        for (const auto &m : script.messages)
            send(c, *m);
        break;
    case Script::Raw:
        sendRaw(c, script.bytes, script.chunk);
        break;
    case Script::Silence:
        break;
    case Script::Close:
        close(c, "closed by script");
        break;
    case Script::Reset:
        close(c, "reset by script", PeerConnection::CloseMode::Reset);
        break;
    }
}

void DevServer::Impl::send(const ConnectionPtr &c, const google::protobuf::Message &message)
{
    sendRaw(c, DevFrames::frame(c->signature, message), 0);
}

void DevServer::Impl::sendRaw(const ConnectionPtr &c, const std::string &bytes, std::size_t chunk)
{
    // Queued: a client that does not read delays only itself, and is closed
    // once too much waits for it.
    c->peer->send(bytes, chunk);
}

void DevServer::Impl::close(const ConnectionPtr &c, const std::string &why, PeerConnection::CloseMode mode)
{
    if (!c->peer->isOpen())
        return;
    log(c->logLimit.flush());
    log("connection " + std::to_string(c->id) + " closed: " + why);
    // Counted first: a peer that sees the close may ask for the count at once.
    connections.erase(c->id);
    {
        std::lock_guard<std::mutex> lock(mutex);
        --openCount;
    }
    changed.notify_all();
    c->peer->close(mode);
}

DevServer::Impl::ConnectionPtr DevServer::Impl::find(int id) const
{
    if (connections.empty())
        return nullptr;
    if (id == 0)
        return connections.rbegin()->second;
    const auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second;
}

void DevServer::Impl::fillClassInfo(ClassInfomationMsg *out, const DemoClass &c, int power) const
{
    out->set_classid(c.id);
    out->set_classname(utf8(c.className));
    out->set_coursename(utf8(c.courseName));
    out->set_briefing(utf8(c.briefing));
    out->set_icon(utf8(c.icon));
    out->set_power(power);
    out->set_freetype(c.freetype);
    out->set_chatroomid(c.chatRoomId);
}

const PublicCourseClassInfo *DevServer::Impl::findPublicClass(int classId, const PublicClassInfo **course) const
{
    for (const auto &info : data.publicCourses) {
        for (const PublicCourseClassInfo &cls : info->courseclass()) {
            if (cls.id() == classId) {
                if (course)
                    *course = info.get();
                return &cls;
            }
        }
    }
    return nullptr;
}

bool DevServer::Impl::userHasClass(const ConnectionPtr &c, qint64 userid, int classId) const
{
    const DemoAccount *account = c->account.isEmpty() ? data.findUser(userid) : data.findAccount(c->account);
    if (!account)
        return false;
    for (const DemoClassRef &ref : account->classes)
        if (ref.classId == classId)
            return true;
    return false;
}

void DevServer::Impl::onLogin(const ConnectionPtr &c, const LoginRequestMsg &m)
{
    if (m.login_type() == 1) { // logout: no answer
        c->account.clear();
        return;
    }
    if (m.login_type() != 0)
        return;
    VerifyResponseMsg verify;
    const QString account = QString::fromStdString(m.account());
    const DemoAccount *a = data.findAccount(account);
    if (data.refusedVersions.contains(QString::fromStdString(m.client_version()))) {
        verify.set_result(0);
        verify.set_error_des(10001);
        send(c, verify);
        return;
    }
    if (!a || QString::fromStdString(m.pswd()) != passwordDigest(a->password)) {
        verify.set_result(0);
        verify.set_error_des(10013);
        send(c, verify);
        return;
    }
    // The same account on another connection is told it was logged in elsewhere.
    for (const auto &entry : connections) {
        const ConnectionPtr &other = entry.second;
        if (other != c && other->account == account) {
            LoginOfflineNotifyResponseMsg notice;
            notice.set_notify_offline_msg(utf8(QStringLiteral("您的账号在其他地方登录")));
            send(other, notice);
            other->account.clear();
        }
    }
    c->account = account;
    c->userid = a->userid;
    verify.set_result(1);
    verify.set_userid(a->userid);
    verify.set_name(utf8(a->name));
    verify.set_mail(utf8(a->mail));
    verify.set_mobile(utf8(a->mobile));
    verify.set_qq(utf8(a->qq));
    verify.set_dbkey(1);
    verify.set_sex(utf8(a->sex));
    verify.set_icon(utf8(a->icon));
    verify.set_zodiac(utf8(a->zodiac));
    verify.set_nickname(utf8(a->nickname));
    verify.set_dl_url(utf8(a->dlUrl));
    send(c, verify);

    UserDataResponseMsg userData;
    userData.set_code_result(1);
    for (const DemoClassRef &ref : a->classes)
        fillClassInfo(userData.add_class_info_list(), data.classes.value(ref.classId), ref.power);
    send(c, userData);
}

void DevServer::Impl::handleDefault(const ConnectionPtr &c, const google::protobuf::Message &message)
{
    if (const auto *m = dynamic_cast<const LoginRequestMsg *>(&message)) {
        onLogin(c, *m);
    } else if (const auto *m = dynamic_cast<const HeartBeatRequest *>(&message)) {
        HeartBeatResponse r;
        r.set_userid(m->userid());
        for (int classId : m->classid()) {
            ClassStatusMsg *s = r.add_classstatuslist();
            s->set_classid(classId);
            const auto it = classes.find(classId);
            s->set_onlinenum(it == classes.end() ? 0 : it->second.online);
            s->set_status(it == classes.end() ? 0 : it->second.status);
        }
        send(c, r);
    } else if (const auto *m = dynamic_cast<const PublicCourseClassRequest *>(&message)) {
        PublicCourseClassResponse r;
        const long long size = m->pagesize() > 0 ? m->pagesize() : 8;
        const long long first = (long long)std::max(0, m->page()) * size;
        if (first >= (long long)data.publicCourses.size()) {
            r.set_result(0);
            r.set_errcode(1);
            r.set_errdes(utf8(QStringLiteral("数据全部取完")));
        } else {
            r.set_result(1);
            r.set_errcode(0);
            const long long end = std::min<long long>(first + size, (long long)data.publicCourses.size());
            for (long long i = first; i < end; ++i)
                *r.add_pubcourseclass() = *data.publicCourses[std::size_t(i)];
        }
        send(c, r);
    } else if (dynamic_cast<const RegistNeteaseRequest *>(&message)) {
        RegistNeteaseResponse r;
        r.set_result(1);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const AccessLessonRequest *>(&message)) {
        AccessLessonResponse r;
        r.set_userid(m->userid());
        r.set_classid(m->classid());
        const PublicClassInfo *course = nullptr;
        if (userHasClass(c, m->userid(), m->classid())) {
            const DemoClass cls = data.classes.value(m->classid());
            r.set_code_result(1);
            for (const DemoNode &n : cls.nodes) {
                ClassNodeMsg *node = r.add_nodelist();
                node->set_nodeid(n.id);
                node->set_nodename(utf8(n.name));
                node->set_starttime(utf8(n.startTime));
                node->set_endtime(utf8(n.endTime));
            }
            r.set_getflowurl(utf8(cls.flowUrl));
        } else if (const PublicCourseClassInfo *pc = findPublicClass(m->classid(), &course)) {
            r.set_code_result(1);
            for (const PublicCourseChapterInfo &ch : course->chapterslist()) {
                ClassNodeMsg *node = r.add_nodelist();
                node->set_nodeid(ch.chapter());
                node->set_nodename(ch.chaptername());
                node->set_starttime(pc->starttime());
                node->set_endtime(pc->enttime());
            }
            r.set_getflowurl("rtmp://127.0.0.1/live/release-" + std::to_string(m->classid()));
        } else {
            r.set_code_result(0);
        }
        send(c, r);
    } else if (const auto *m = dynamic_cast<const EnterLessonV2Request *>(&message)) {
        EnterLessonV2Response r;
        r.set_classid(m->classid());
        r.set_userid(m->userid());
        const auto it = classes.find(m->classid());
        const bool known = it != classes.end() || findPublicClass(m->classid(), nullptr);
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        if (m->handle_status() == 1)
            ++s.online;
        else if (m->handle_status() == 0 && s.online > 0)
            --s.online;
        r.set_result(known ? 1 : 0);
        r.set_classfuncstatus((s.camera == 1 ? 1 : 0) + (s.screenShare == 1 ? 2 : 0));
        r.set_classgagstatus(s.gag);
        r.set_classrowofwheat(s.rowOfWheat);
        r.set_classstatus(s.status);
        r.set_teacherid(data.classes.value(m->classid()).teacher);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const EnterLessonRequest *>(&message)) {
        EnterLessonResponse r;
        ClassState scratch;
        const ClassState &s = *stateOf(m->classid(), &scratch);
        r.set_classid(m->classid());
        r.set_userid(m->userid());
        r.set_result(1);
        r.set_whiteboardstatus(0);
        r.set_scrrenstaredstatus(s.gag);
        r.set_camerastatus((s.camera == 1 ? 1 : 0) + (s.screenShare == 1 ? 2 : 0));
        r.set_classstatus(s.status);
        r.set_teacherid(data.classes.value(m->classid()).teacher);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const StartLessonRequest *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        s.status = m->status() == 1 ? 1 : 0;
        if (s.status == 0) {
            s.camera = s.screenShare = 0;
            s.closeHandsUp();
        }
        StartLessonResponse r;
        r.set_classid(m->classid());
        r.set_result(1);
        r.set_status(m->status());
        r.set_pushflowurl("rtmp://127.0.0.1/live/release-" + std::to_string(m->classid()));
        send(c, r);
    } else if (const auto *m = dynamic_cast<const ClassFunctionFlagV2Request *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        if (m->has_classfuncstatus()) {
            s.camera = (m->classfuncstatus() & 1) ? 1 : 0;
            s.screenShare = (m->classfuncstatus() & 2) ? 1 : 0;
        }
        if (m->has_classgagstatus())
            s.gag = m->classgagstatus();
        if (m->has_classrowofwheat())
            s.rowOfWheat = m->classrowofwheat();
        if (m->has_classrowofwheat() && s.rowOfWheat == 0)
            s.closeHandsUp();
        ClassFunctionFlagV2Response r;
        r.set_classid(m->classid());
        r.set_result(1);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const ClassFunctionFlagRequest *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        if (m->has_classfuncstatus()) {
            s.camera = (m->classfuncstatus() & 1) ? 1 : 0;
            s.screenShare = (m->classfuncstatus() & 2) ? 1 : 0;
        }
        if (m->has_classgagstatus())
            s.gag = m->classgagstatus();
        ClassFunctionFlagResponse r;
        r.set_classid(m->classid());
        r.set_result(1);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const ClassStudentOnWheatRequest *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        const bool queued = std::any_of(s.queue.begin(), s.queue.end(),
                                        [m](const auto &e) { return e.first == m->userid(); });
        if (!queued && s.queue.size() < kMaxQueue)
            s.queue.emplace_back(m->userid(), m->nickname());
        ClassStudentOnWheatResponse r;
        r.set_classid(m->classid());
        r.set_result(1);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const ClassStudentOnWheatSuccessRequest *>(&message)) {
        ClassState scratch;
        stateOf(m->classid(), &scratch)->speaker = m->userid();
        ClassStudentOnWheatSuccessResponse r;
        r.set_classid(m->classid());
        r.set_result(1);
        send(c, r);
    } else if (const auto *m = dynamic_cast<const OnWheatOrderAndStatusRequest *>(&message)) {
        ClassState scratch;
        const ClassState &s = *stateOf(m->classid(), &scratch);
        OnWheatOrderAndStatusResponse r;
        r.set_result(1);
        r.set_classid(m->classid());
        r.set_onwheatstudentid(s.speaker);
        for (const auto &e : s.queue) {
            OnWheatStudentInfo *info = r.add_onwheatstudentinfolist();
            info->set_studentid(e.first);
            info->set_nickname(e.second);
        }
        send(c, r);
    } else if (const auto *m = dynamic_cast<const OffWheatRequest *>(&message)) {
        ClassState scratch;
        ClassState &s = *stateOf(m->classid(), &scratch);
        s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                     [m](const auto &e) { return e.first == m->offwheatstudentid(); }),
                      s.queue.end());
        if (s.speaker == m->offwheatstudentid())
            s.speaker = 0;
        OffWheatResponse r;
        r.set_result(1);
        r.set_offwheatstudentid(m->offwheatstudentid());
        r.set_classid(m->classid());
        send(c, r);
    } else {
        log(c->logLimit.filter(message.GetDescriptor()->full_name() + " not answered"));
    }
}

DevServer::DevServer(const DemoData &data)
    : d(std::make_unique<Impl>(data))
{
}

DevServer::DevServer()
    : DevServer(DemoData::builtIn())
{
}

DevServer::~DevServer()
{
    stop();
}

std::uint16_t DevServer::start(std::uint16_t port)
{
    if (d->thread.joinable())
        return d->listenPort;
    error_code ec;
    auto acceptor = std::make_unique<tcp::acceptor>(d->io);
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(QString::fromStdString(ec.message()));
        return 0;
    }
    d->listenPort = acceptor->local_endpoint().port();
    d->acceptor = std::move(acceptor);
    d->accept();
    d->thread = std::thread([this] { d->io.run(); });
    return d->listenPort;
}

void DevServer::stop()
{
    if (!d->thread.joinable())
        return;
    d->onIo([this] {
        error_code ignored;
        if (d->acceptor)
            d->acceptor->close(ignored);
        if (d->fullListener)
            d->fullListener->close(ignored);
        if (d->portHolder)
            d->portHolder->close(ignored);
        const auto open = d->connections;
        for (const auto &entry : open)
            d->close(entry.second, "server stopping", PeerConnection::CloseMode::Now);
        return 0;
    });
    for (int fd : d->fillerSockets)
        ::close(fd);
    d->fillerSockets.clear();
    d->work.reset();
    d->io.stop();
    d->thread.join();
}

std::uint16_t DevServer::port() const
{
    return d->listenPort;
}

QString DevServer::errorString() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->error;
}

void DevServer::stopListening()
{
    d->onIo([this] {
        error_code ignored;
        if (d->acceptor)
            d->acceptor->close(ignored);
        auto holder = std::make_unique<tcp::socket>(d->io);
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), d->listenPort);
        holder->open(endpoint.protocol(), ignored);
        if (!ignored)
            holder->set_option(tcp::socket::reuse_address(true), ignored);
        if (!ignored)
            holder->bind(endpoint, ignored);
        if (!ignored)
            d->portHolder = std::move(holder);
        return 0;
    });
}

std::uint16_t DevServer::fillAcceptQueue()
{
    return d->onIo([this]() -> std::uint16_t {
        error_code ec;
        d->fullListener = std::make_unique<tcp::acceptor>(d->io);
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        d->fullListener->open(endpoint.protocol(), ec);
        if (!ec)
            d->fullListener->bind(endpoint, ec);
        if (!ec)
            d->fullListener->listen(0, ec);
        if (ec)
            return 0;
        const std::uint16_t port = d->fullListener->local_endpoint().port();
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connect until one attempt gets no answer: the queue is then full.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            d->fillerSockets.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
                continue;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0)
                return port;
        }
        return port;
    });
}

void DevServer::setScript(const std::string &requestType, Script script)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->scripts[requestType] = std::move(script);
}

void DevServer::clearScripts()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->scripts.clear();
}

DevServer::Script DevServer::reply(std::vector<std::shared_ptr<google::protobuf::Message>> messages)
{
    Script s;
    s.kind = Script::Reply;
    s.messages = std::move(messages);
    return s;
}

DevServer::Script DevServer::raw(std::string bytes, std::size_t chunk)
{
    Script s;
    s.kind = Script::Raw;
    s.bytes = std::move(bytes);
    s.chunk = chunk;
    return s;
}

DevServer::Script DevServer::silence()
{
    Script s;
    s.kind = Script::Silence;
    return s;
}

DevServer::Script DevServer::closing()
{
    Script s;
    s.kind = Script::Close;
    return s;
}

DevServer::Script DevServer::reset()
{
    Script s;
    s.kind = Script::Reset;
    return s;
}

void DevServer::push(const google::protobuf::Message &message, int connection)
{
    d->onIo([&] {
        if (auto c = d->find(connection))
            d->send(c, message);
        return 0;
    });
}

void DevServer::pushRaw(const std::string &bytes, std::size_t chunk, int connection)
{
    d->onIo([&] {
        if (auto c = d->find(connection))
            d->sendRaw(c, bytes, chunk);
        return 0;
    });
}

void DevServer::closeConnection(int connection)
{
    d->onIo([&] {
        if (auto c = d->find(connection))
            d->close(c, "closed by the test");
        return 0;
    });
}

void DevServer::resetConnection(int connection)
{
    d->onIo([&] {
        if (auto c = d->find(connection))
            d->close(c, "reset by the test", PeerConnection::CloseMode::Reset);
        return 0;
    });
}

int DevServer::waitForConnection(int timeoutMs, int count)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    const bool ok = d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [&] { return d->signedCount >= count; });
    if (!ok)
        return 0;
    return d->lastSigned;
}

std::string DevServer::signatureOf(int connection) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->signatures.find(connection);
    return it == d->signatures.end() ? std::string() : it->second;
}

int DevServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->openCount;
}

void DevServer::setRecording(bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->recording = on;
    if (!on)
        d->receivedFrames.clear();
}

void DevServer::setRecordLimit(std::size_t frames)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->recordLimit = std::max<std::size_t>(frames, 1);
    while (d->receivedFrames.size() > d->recordLimit)
        d->receivedFrames.pop_front();
}

void DevServer::setLimits(const PeerLimits &limits)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->limits = limits;
}

void DevServer::setLog(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->logSink = std::move(sink);
}

std::vector<DevServer::Received> DevServer::received() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return std::vector<Received>(d->receivedFrames.begin(), d->receivedFrames.end());
}

void DevServer::clearReceived()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->receivedFrames.clear();
}

bool DevServer::waitFor(const std::string &type, int timeoutMs, Received *out, std::size_t count)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    const Received *latest = nullptr;
    const bool ok = d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        std::size_t n = 0;
        for (const Received &r : d->receivedFrames) {
            if (r.type == type) {
                ++n;
                latest = &r;
            }
        }
        return n >= count;
    });
    if (ok && out && latest)
        *out = *latest;
    return ok;
}
