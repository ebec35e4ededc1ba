// One chat-room text from one program to 30 others in one room, through the
// IM service the local server hosts, over loopback: delivery latency (the
// median is printed as a counter) and messages per second, beside a bare
// asio fan-out of the same bytes to 30 sockets in the same run.
// Target: median latency <= 5 ms and >= 0.5x the bare fan-out's rate.

#include "BenchRatio.h"

#include "ImServer.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/remote/ImWire.h"
#include "platform/nim/remote/RemoteService.h"

#include <json/json.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Thirty receivers plus one sender: room entry waits for kReceivers + 1 members, and each message
// must reach kReceivers tallies.
constexpr int kReceivers = 30;
// Every member enters this one room, and every message is sent to it.
constexpr int64_t kRoom = 990001;

// Nanoseconds of the steady clock; a sender's stamp and a receiver's reading come from the same
// process clock, so their difference is the delivery latency.
int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Counts deliveries of the current message and keeps latencies.
struct Tally {
    // Guards got and latenciesMs; the benchmarks also lock it directly to reset got before each
    // send.
    std::mutex mutex;
    std::condition_variable done;
    // Deliveries of the current message only: reset to zero before each send, while latenciesMs
    // keeps growing over the whole run so the median covers every delivery.
    int got = 0;
    std::vector<double> latenciesMs;
    void add(int64_t sentNs)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++got;
        // Latency in milliseconds from the stamp the message carried to now; e.g. sent at
        // 1,000,000 ns and read at 3,500,000 ns gives 2.5.
        latenciesMs.push_back(double(nowNs() - sentNs) / 1e6);
        // Wakes waitAll, which rechecks got under the lock.
        done.notify_all();
    }
    bool waitAll(int want)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Gives up after five seconds and returns false, which the benchmarks turn into a skip.
        return done.wait_for(lock, std::chrono::seconds(5), [&] { return got >= want; });
    }
    double median()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (latenciesMs.empty())
            return 0;
        // Selects on a copy so the kept list is not reordered; for an even count this takes the
        // upper middle, e.g. four values give index 2.
        std::vector<double> v = latenciesMs;
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
};

// Wraps one call to the service: an op name, its JSON arguments and an optional sink that receives
// each JSON text reply.
void ask(nim::RemoteService &s, const char *op, Json::Value args, nim::JsonSink sink = nullptr)
{
    nim::NimRequest req;
    req.op = op;
    req.args = std::move(args);
    req.sink = std::move(sink);
    s.request(std::move(req));
}

// Builds one member: starts a service, initialises client and chat room, registers the enter
// callback (and, given a tally, the receive callback), then logs in. Entry itself happens later
// from callbacks, so the caller polls entered.
std::shared_ptr<nim::RemoteService> member(quint16 port, const std::string &accid, Tally *tally,
                                            std::atomic<int> *entered)
{
    auto s = std::make_shared<nim::RemoteService>("127.0.0.1", port);
    s->start();
    Json::Value init(Json::objectValue);
    init["app_data_dir"] = "k123456789";
    ask(*s, "nim_client_init", init);
    ask(*s, "nim_chatroom_init", Json::Value(Json::objectValue));
    // Counts a member only when the enter callback reports step 5 with error code 200; the sender
    // counts too, hence kReceivers + 1.
    ask(*s, "nim_chatroom_reg_enter_cb", Json::Value(Json::objectValue), [entered](const std::string &text) {
        Json::Value v;
        if (nim::json::parseObject(text, &v) && v["step"].asInt() == 5 && v["error_code"].asInt() == 200)
            ++*entered;
    });
    if (tally) {
        // Only text messages (msg_type 0) are tallied; their attachment holds the sender's nowNs()
        // as decimal text.
        ask(*s, "nim_chatroom_reg_receive_msg_cb", Json::Value(Json::objectValue), [tally](const std::string &text) {
            Json::Value v;
            if (nim::json::parseObject(text, &v) && v["msg"]["msg_type"].asInt() == 0)
                tally->add(std::stoll(v["msg"]["msg_attach"].asString()));
        });
    }
    Json::Value login(Json::objectValue);
    login["app_key"] = "0123456789abcdef0123456789abcdef";
    login["account"] = accid;
    login["password"] = "bench";
    // The callbacks capture a weak pointer, not the shared one, so they don't keep the service
    // alive; once it is gone they return without acting.
    std::weak_ptr<nim::RemoteService> weak = s;
    ask(*s, "nim_client_login", login, [weak](const std::string &text) {
        Json::Value v;
        const auto self = weak.lock();
        // Asks to enter only on login step 3 with result 200; other steps and failures are
        // ignored.
        if (!self || !nim::json::parseObject(text, &v) || v["login_step"].asInt() != 3 || v["res_code"].asInt() != 200)
            return;
        Json::Value room(Json::objectValue);
        room["room_id"] = Json::Int64(kRoom);
        // Entry takes two hops: the enter request answers with a token, which the
        // nim_chatroom_enter call then carries.
        ask(*self, "nim_plugin_chatroom_request_enter_async", room, [weak](const std::string &answer) {
            Json::Value t;
            const auto again = weak.lock();
            if (!again || !nim::json::parseObject(answer, &t))
                return;
            Json::Value enter(Json::objectValue);
            enter["room_id"] = Json::Int64(kRoom);
            enter["token"] = t["token"];
            ask(*again, "nim_chatroom_enter", enter);
        });
    });
    return s;
}

void BM_ImRoomFanout(benchmark::State &state)
{
    ImServer server;
    server.setLog([](const std::string &) {});
    // Port 0 is passed to start; members connect to the port it returns.
    const quint16 port = server.start(0);
    Tally tally;
    std::atomic<int> entered{0};
    // The sender has no tally, so it never counts deliveries, but it must enter the room like the
    // others.
    auto sender = member(port, "bench-sender", nullptr, &entered);
    std::vector<std::shared_ptr<nim::RemoteService>> receivers;
    for (int i = 0; i < kReceivers; ++i)
        receivers.push_back(member(port, "bench-" + std::to_string(i), &tally, &entered));
    // Polls every 5 ms for up to 20 seconds until all 31 members have entered.
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (entered.load() < kReceivers + 1 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (entered.load() < kReceivers + 1) {
        state.SkipWithError("the members did not enter the room");
        return;
    }
    int64_t serial = 0;
    for (auto _ : state) {
        {
            // Reset under the tally's lock so a receiving thread can't add to a count being
            // cleared.
            std::lock_guard<std::mutex> lock(tally.mutex);
            tally.got = 0;
        }
        Json::Value msg(Json::objectValue);
        msg["msg_type"] = 0;
        // The send time goes in the attachment; client_msg_id takes a fresh serial so every
        // message is distinct.
        msg["msg_attach"] = std::to_string(nowNs());
        msg["client_msg_id"] = "b-" + std::to_string(++serial);
        Json::Value args(Json::objectValue);
        args["room_id"] = Json::Int64(kRoom);
        args["msg"] = msg;
        ask(*sender, "nim_chatroom_send_msg", args);
        // Each iteration sends one message and blocks until all 30 receivers have tallied it, so
        // an iteration lasts as long as the slowest delivery.
        if (!tally.waitAll(kReceivers)) {
            state.SkipWithError("a message did not reach every member");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Median over every delivery of every iteration.
    state.counters["median_ms"] = tally.median();
    // Members are shut down before the server they talk to.
    for (auto &r : receivers)
        r->shutdown();
    sender->shutdown();
    server.stop();
}

// The same fan-out without the IM service: a frame of the same size from one
// socket to 30, read whole by each.
void BM_BareAsioFanout(benchmark::State &state)
{
    namespace asio = boost::asio;
    using asio::ip::tcp;
    asio::io_context io;
    // Loopback on port 0, so the system picks a free port; every socket here connects to
    // local_endpoint().
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    Json::Value sample(Json::objectValue);
    sample["kind"] = "nim_chatroom_reg_receive_msg_cb";
    // A 330-character payload framed by the same wire code, so the bare path moves frames of
    // comparable size.
    sample["json"] = std::string(330, 'x');
    const std::string frame = nim::wire::frame(sample);
    // The first run of 19 'x' characters is the slot each frame's stamp is written into; 19 digits
    // hold any positive int64.
    const std::size_t at = frame.find(std::string(19, 'x')); // where each frame's send time goes

    tcp::socket sender(io);
    sender.connect(acceptor.local_endpoint());
    // The accepted end of the sender's connection; the relay reads from it.
    tcp::socket fromSender(io);
    acceptor.accept(fromSender);
    std::vector<std::unique_ptr<tcp::socket>> outs, ins;
    // Each receiver is a connected pair: ins are read by reader threads, outs written by the
    // relay. No-delay keeps small frames from being held back before sending.
    for (int i = 0; i < kReceivers; ++i) {
        ins.push_back(std::make_unique<tcp::socket>(io));
        ins.back()->connect(acceptor.local_endpoint());
        ins.back()->set_option(tcp::no_delay(true));
        outs.push_back(std::make_unique<tcp::socket>(io));
        acceptor.accept(*outs.back());
        outs.back()->set_option(tcp::no_delay(true));
    }
    sender.set_option(tcp::no_delay(true));
    Tally tally;
    std::atomic<bool> stop{false};
    // Plays the server's part: reads one whole frame and writes it to all 30 sockets in turn. Once
    // sender is closed the read fails and the thread returns.
    std::thread relay([&] {
        std::string buffer(frame.size(), '\0');
        boost::system::error_code ec;
        while (!stop) {
            asio::read(fromSender, asio::buffer(&buffer[0], buffer.size()), ec);
            if (ec)
                return;
            for (auto &o : outs)
                asio::write(*o, asio::buffer(buffer), ec);
        }
    });
    std::vector<std::thread> readers;
    for (auto &in : ins) {
        tcp::socket *s = in.get();
        // One thread per receiver reads whole frames and tallies the stamp in each; shutting its
        // socket down ends the read and the thread.
        readers.emplace_back([s, &tally, &frame, at] {
            std::string buffer(frame.size(), '\0');
            boost::system::error_code ec;
            while (true) {
                asio::read(*s, asio::buffer(&buffer[0], buffer.size()), ec);
                if (ec)
                    return;
                tally.add(std::stoll(buffer.substr(at, 19)));
            }
        });
    }
    std::string out = frame;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(tally.mutex);
            tally.got = 0;
        }
        const std::string stamp = std::to_string(nowNs());
        // Left-pads the stamp with zeros to 19 characters so the frame keeps its size; e.g. a
        // 16-digit stamp gets three zeros, and stoll reads it back unchanged.
        out.replace(at, 19, std::string(19 - std::min<std::size_t>(19, stamp.size()), '0') + stamp.substr(0, 19));
        asio::write(sender, asio::buffer(out));
        if (!tally.waitAll(kReceivers)) {
            state.SkipWithError("a frame did not reach every socket");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["median_ms"] = tally.median();
    // Teardown order: stop the relay by closing both ends of the sender link, join it, close the
    // outputs, then shut down the inputs so every reader's read fails and the threads can join.
    stop = true;
    boost::system::error_code ignored;
    sender.close(ignored);
    fromSender.close(ignored);
    relay.join();
    for (auto &o : outs)
        o->close(ignored);
    for (auto &in : ins)
        in->shutdown(tcp::socket::shutdown_both, ignored);
    for (auto &t : readers)
        t.join();
}

// Real time, since the benchmark thread mostly waits on other threads; this also adds the
// /real_time suffix used in main's ratio names.
BENCHMARK(BM_ImRoomFanout)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareAsioFanout)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A Qt core application exists for the whole run, before any benchmark builds a server.
    QCoreApplication app(argc, argv);
    return bench::runWithRatios(argc, argv,
                                {{"room fan-out to 30 vs bare asio fan-out", "BM_ImRoomFanout/real_time",
                                  "BM_BareAsioFanout/real_time", 0.5}});
}
