// The frame pump's step (one queued 1920 × 1080 BGRA frame to I420, no
// capture client) against a bare sws_scale of the same frame into a
// preallocated buffer; and the chunk ring's push and pop of 4096-byte chunks
// against a memcpy of the same bytes.

#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "BenchRatio.h"
#include "MediaCommon/ChunkRing.h"
#include "getScreen/codeFrame.h"

namespace {

constexpr int W = 1920, H = 1080;

std::vector<unsigned char> picture()
{
    std::vector<unsigned char> px(size_t(W) * H * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = (unsigned char)(i * 31 + i / 7777);
    return px;
}

void BM_PumpStep(benchmark::State &state)
{
    const auto px = picture();
    codeFrame pump(codeFrame::ScreenBGRA);
    pump.setPublishingCheck([] { return true; });
    pump.setSink({});
    pump.pushFrame(px.data(), int(px.size()), W, H);
    pump.processFrontFrame(); // builds the converter
    for (auto _ : state) {
        state.PauseTiming();
        pump.pushFrame(px.data(), int(px.size()), W, H);
        state.ResumeTiming();
        pump.processFrontFrame();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareSwsScale(benchmark::State &state)
{
    const auto px = picture();
    SwsContext *sws = sws_getContext(W, H, AV_PIX_FMT_BGRA, W, H, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                     nullptr);
    std::vector<unsigned char> out(size_t(W) * H * 3 / 2);
    const uint8_t *src[4] = {px.data() + size_t(H - 1) * W * 4};
    const int srcStride[4] = {-W * 4};
    uint8_t *dst[4] = {out.data(), out.data() + W * H, out.data() + W * H + W * H / 4};
    const int dstStride[4] = {W, W / 2, W / 2};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, H, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
    state.SetItemsProcessed(state.iterations());
}

void BM_RingPushPop(benchmark::State &state)
{
    ChunkRing<AudioChunk> ring;
    std::vector<char> chunk(4096, 3);
    AudioChunk c;
    c.data = chunk.data();
    c.length = uint32_t(chunk.size());
    for (auto _ : state) {
        ring.push(c);
        benchmark::DoNotOptimize(ring.front());
        ring.pop();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Memcpy4096(benchmark::State &state)
{
    std::vector<char> chunk(4096, 3);
    // As many targets as the ring has targets, so both touch the same memory.
    std::vector<std::vector<char>> targets(ChunkRing<AudioChunk>::Slots, std::vector<char>(4096));
    size_t i = 0;
    for (auto _ : state) {
        std::memcpy(targets[i].data(), chunk.data(), chunk.size());
        benchmark::DoNotOptimize(targets[i].data());
        i = (i + 1) % targets.size();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_PumpStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSwsScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingPushPop);
BENCHMARK(BM_Memcpy4096);

int main(int argc, char **argv)
{
    // The pump may take at most 1.1 times the bare scale's time.
    return bench::runWithRatios(argc, argv,
                                {{"pump_step_vs_sws_scale", "BM_PumpStep", "BM_BareSwsScale", 1.0 / 1.1},
                                 {"ring_vs_memcpy", "BM_RingPushPop", "BM_Memcpy4096", 0.5}});
}
