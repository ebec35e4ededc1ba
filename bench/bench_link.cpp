// The server link against the bare libraries, in the same run:
//  - the frame codec (encodeFrame + parseFrameBody) of a large public-course
//    reply against bare SerializePartialToString + ParseFromArray;
//  - a HeartBeatRequest -> HeartBeatResponse round trip through Scheduler and
//    the devserver on 127.0.0.1 against a bare blocking TCP echo of the same
//    bytes (the rate ratio stands for the ratio of the per-trip times).
#include "BenchRatio.h"

#include "CommunicationWithServer/FrameCodec.h"
#include "CommunicationWithServer/Receivable.h"
#include "CommunicationWithServer/Scheduler.h"

#include "DevServer.h"

#include "protocolbuf/Agreement.pb.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The same signature string goes to the codec and to the scheduler, so both ends of each frame
// agree.
const char kSig[] = "0b6f3c2a-9d41-4e8a-b7c5-12ab34cd";

// A large reply: 8 courses, each with 10 chapters and 50 classes (five added per chapter), so 80
// chapters and 400 classes in all.
PublicCourseClassResponse bigReply()
{
    PublicCourseClassResponse r;
    r.set_result(1);
    r.set_errcode(0);
    for (int c = 0; c < 8; ++c) {
        PublicClassInfo *info = r.add_pubcourseclass();
        info->set_id(500 + c);
        info->set_categorypid(1);
        info->set_categoryid(10);
        info->set_title("公开课 " + std::to_string(c));
        info->set_period(2);
        info->set_intro("一门很受欢迎的公开课，人人可看");
        info->set_cover("http://127.0.0.1/cover/" + std::to_string(c) + ".png");
        info->set_feetype(0);
        info->set_createtime("2026-11-01 10:00:00");
        info->set_modiftytime("2026-11-01 10:00:00");
        info->set_validity(1);
        info->set_content("课程介绍");
        for (int ch = 0; ch < 10; ++ch) {
            PublicCourseChapterInfo *chapter = info->add_chapterslist();
            chapter->set_id(c * 100 + ch);
            chapter->set_courseid(500 + c);
            chapter->set_chaptername("第" + std::to_string(ch) + "章");
            chapter->set_chaptercontent("本章内容");
            chapter->set_chapter(ch);
            chapter->set_createtime("2026-11-01 10:00:00");
            chapter->set_modifytime("2026-11-01 10:00:00");
            chapter->set_validity(1);
            for (int k = 0; k < 5; ++k) {
                PublicCourseClassInfo *cls = info->add_courseclass();
                cls->set_id(c * 1000 + ch * 10 + k);
                cls->set_classnum(k);
                cls->set_courseid(500 + c);
                cls->set_startdate("2026-12-20");
                cls->set_starttime("2026-12-20 14:00:00");
                cls->set_enttime("2026-12-20 15:00:00");
                cls->set_datespan(1);
                cls->set_createtime("2026-11-01 10:00:00");
                cls->set_modifytime("2026-11-01 10:00:00");
                cls->set_validity(1);
                // Chat-room ids above 32 bits, built from a 64-bit constant so the sum stays in
                // 64-bit arithmetic.
                cls->set_chatroomid(4000000000LL + c * 1000 + ch * 10 + k);
            }
        }
    }
    return r;
}

void BM_FrameCodec(benchmark::State &state)
{
    // Built once outside the loop, so only encoding and parsing are timed.
    const PublicCourseClassResponse reply = bigReply();
    const FrameCodec::Signature sig = FrameCodec::makeSignature(kSig);
    for (auto _ : state) {
        const std::string frame = FrameCodec::encodeFrame(sig, reply);
        // The body is parsed from the frame after its first four bytes; an empty message means the
        // frame was not accepted.
        FrameCodec::ParseResult parsed = FrameCodec::parseFrameBody(frame.data() + 4, frame.size() - 4, sig);
        if (!parsed.message)
            state.SkipWithError("frame rejected");
        benchmark::DoNotOptimize(parsed.message);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareProtobuf(benchmark::State &state)
{
    const PublicCourseClassResponse reply = bigReply();
    for (auto _ : state) {
        std::string bytes;
        // The partial serializer skips the required-field check; each pass parses into a new heap
        // message, as a fresh result.
        reply.SerializePartialToString(&bytes);
        auto parsed = std::make_unique<PublicCourseClassResponse>();
        if (!parsed->ParseFromArray(bytes.data(), int(bytes.size())))
            state.SkipWithError("bytes rejected");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations());
}

// Counts replies and wakes the waiting benchmark thread.
class ReplyCounter : public Receivable
{
public:
    // The scheduler is only borrowed through a raw pointer; it must outlive the counter's
    // callbacks.
    explicit ReplyCounter(Scheduler *link) : m_link(link) {}
    // On connect the counter sends the signature and starts receiving, then bumps once, so the
    // first waitFor(1) means the link is up.
    void OnConnect() override
    {
        m_link->SendSignatureStr();
        m_link->StartReceive();
        bump();
    }
    // Every reply of any type counts as one; errors don't count, so a failed trip ends in a
    // waitFor timeout.
    void OnMessage(const google::protobuf::Message &) override { bump(); }
    void OnError(const ClientProtocol::ERRORCODE &) override {}

    // Waits up to five seconds for the count to reach the target and returns false on timeout.
    bool waitFor(long count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_count >= count; });
    }

private:
    void bump()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
        }
        // Notified after the lock is released; the benchmark thread is the only waiter.
        m_changed.notify_one();
    }
    Scheduler *m_link;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_count = 0;
};

void quietLog(QtMsgType, const QMessageLogContext &, const QString &) {}

void BM_SchedulerRoundTrip(benchmark::State &state)
{
    // Quiet handler for the run; the default is restored by installing nullptr at the end.
    qInstallMessageHandler(quietLog); // one "OperateError" line per write
    DevServer server;
    server.setRecording(false);
    // A port of 0 is treated as a failed start.
    const std::uint16_t port = server.start();
    Scheduler link;
    auto counter = std::make_shared<ReplyCounter>(&link);
    link.SetReceiver(counter);
    link.SetSignature(kSig);
    if (!port || !link.AsyncConnect("127.0.0.1", port) || !counter->waitFor(1)) {
        state.SkipWithError("no connection");
        return;
    }
    HeartBeatRequest beat;
    beat.set_userid(100001);
    beat.set_dbkey(-1);
    beat.add_classid(1001);
    beat.add_classid(1002);
    // The connect already made the count 1; each trip waits for one more, e.g. the first heartbeat
    // waits for 2, the third for 4.
    long expected = 1;
    for (auto _ : state) {
        link.SendMessage(beat);
        if (!counter->waitFor(++expected)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    link.CloseConnect();
    qInstallMessageHandler(nullptr);
}

void BM_BareTcpEcho(benchmark::State &state)
{
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    // The same heartbeat framed with the same signature, so the echo moves the bytes a scheduler
    // trip sends.
    const std::string frame = FrameCodec::encodeFrame(FrameCodec::makeSignature(kSig), [] {
        HeartBeatRequest beat;
        beat.set_userid(100001);
        beat.set_dbkey(-1);
        beat.add_classid(1001);
        beat.add_classid(1002);
        return beat;
    }());
    // Accepts one peer and echoes each whole frame back until a read or write fails, which happens
    // once the client closes.
    std::thread echo([&] {
        tcp::socket peer(io);
        acceptor.accept(peer);
        peer.set_option(tcp::no_delay(true));
        std::string buffer(frame.size(), '\0');
        boost::system::error_code ec;
        while (!ec) {
            boost::asio::read(peer, boost::asio::buffer(&buffer[0], buffer.size()), ec);
            if (!ec)
                boost::asio::write(peer, boost::asio::buffer(buffer), ec);
        }
    });
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    client.set_option(tcp::no_delay(true));
    std::string back(frame.size(), '\0');
    // One blocking write and one whole read per trip, with no codec on either side.
    for (auto _ : state) {
        boost::asio::write(client, boost::asio::buffer(frame));
        boost::asio::read(client, boost::asio::buffer(&back[0], back.size()));
    }
    state.SetItemsProcessed(state.iterations());
    client.close();
    echo.join();
}

BENCHMARK(BM_FrameCodec);
BENCHMARK(BM_BareProtobuf);
// Real time for the two network trips, since they mostly wait; main names them with the added
// /real_time suffix.
BENCHMARK(BM_SchedulerRoundTrip)->UseRealTime();
BENCHMARK(BM_BareTcpEcho)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Ratio 0.8 for the codec's rate against bare protobuf, 0.5 for the round trip against the
    // echo.
    return bench::runWithRatios(argc, argv,
                                {{"frame codec vs bare protobuf", "BM_FrameCodec", "BM_BareProtobuf", 0.8},
                                 {"round trip vs bare TCP echo", "BM_SchedulerRoundTrip/real_time",
                                  "BM_BareTcpEcho/real_time", 0.5}});
}
