// Decoding a lesson chat-room control (the hands-up list, Msg_type 9 with
// five entries) against a bare jsoncpp CharReader parse of the same
// attachment, each reader made once as the decoder's is.
#include "BenchRatio.h"

#include "IMtool/module/ChatRoomProtocol.h"

#include <json/json.h>

#include <memory>

namespace {

// Both benchmarks work on this same text: a five-member hands-up list with accounts "100000" to
// "100004".
std::string attachment()
{
    std::list<nim_chatroom::ChatRoomMemberInfo> members;
    for (int i = 0; i < 5; ++i) {
        nim_chatroom::ChatRoomMemberInfo m;
        m.account_id = "10000" + std::to_string(i);
        m.nick = "学生" + std::to_string(i);
        members.push_back(m);
    }
    return nim_varorudez::ChatRoomProtocol::micList(members).attach;
}

void BM_DecodeMicList(benchmark::State &state)
{
    nim_chatroom::ChatRoomMessage msg;
    msg.room_id = 7001;
    msg.from_id = "100001";
    msg.msg_type = nim_chatroom::kNIMChatRoomMsgTypeCustom;
    msg.msg_attach = attachment();
    for (auto _ : state) {
        nim_varorudez::RoomEvent e = nim_varorudez::ChatRoomProtocol::decode(msg);
        // Every pass must come back as a MicList event with all five members; otherwise the run is
        // reported as an error.
        if (e.kind != nim_varorudez::RoomEvent::MicList || e.members.size() != 5)
            state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(e);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RawCharReaderParse(benchmark::State &state)
{
    const std::string text = attachment();
    // The reader is built once, outside the timed loop. Parse errors are discarded, and ok and
    // root are kept only so the parse is not optimised away.
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        Json::Value root;
        std::string errors;
        const bool ok = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DecodeMicList);
BENCHMARK(BM_RawCharReaderParse);

} // namespace

int main(int argc, char **argv)
{
    // Decode throughput must reach at least 80% of the bare parse's.
    return bench::runWithRatios(argc, argv, {{"chat-room control decode", "BM_DecodeMicList", "BM_RawCharReaderParse", 0.8}});
}
