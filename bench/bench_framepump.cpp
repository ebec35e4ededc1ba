// The frame pump's step (one queued 1920 × 1080 BGRA frame to I420, no
// capture client) against a bare sws_scale of the same frame into a
// preallocated buffer; and the chunk ring's push and pop of 4096-byte chunks
// against a memcpy of the same bytes. Before those, the resident memory the
// pump's road grows by over 600 frames with one frame queued, beside the
// bare scale loop over as many frames.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "BenchRatio.h"
#include "MediaCommon/ChunkRing.h"
#include "getScreen/codeFrame.h"
#include "platform/codecs/CodecLibraries.h"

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

// Resident bytes of the process now.
size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

constexpr int MemoryFrames = 600;

// Peak resident growth while the bare scale converts MemoryFrames frames.
size_t bareScaleGrowth(const std::vector<unsigned char> &px)
{
    const size_t start = residentBytes();
    size_t peak = 0;
    SwsContext *sws = sws_getContext(W, H, AV_PIX_FMT_BGRA, W, H, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                     nullptr);
    std::vector<unsigned char> out(size_t(W) * H * 3 / 2);
    const uint8_t *src[4] = {px.data() + size_t(H - 1) * W * 4};
    const int srcStride[4] = {-W * 4};
    uint8_t *dst[4] = {out.data(), out.data() + W * H, out.data() + W * H + W * H / 4};
    const int dstStride[4] = {W, W / 2, W / 2};
    for (int i = 0; i < MemoryFrames; ++i) {
        sws_scale(sws, src, srcStride, 0, H, dst, dstStride);
        peak = std::max(peak, residentBytes() - std::min(start, residentBytes()));
    }
    sws_freeContext(sws);
    return peak;
}

// Peak resident growth while the pump takes MemoryFrames frames, each
// pushed and converted in turn (one frame queued at a time).
size_t pumpGrowth(const std::vector<unsigned char> &px)
{
    const size_t start = residentBytes();
    size_t peak = 0;
    codeFrame pump(codeFrame::ScreenBGRA);
    pump.setPublishingCheck([] { return true; });
    pump.setSink({});
    for (int i = 0; i < MemoryFrames; ++i) {
        pump.pushFrame(px.data(), int(px.size()), W, H);
        pump.processFrontFrame();
        peak = std::max(peak, residentBytes() - std::min(start, residentBytes()));
    }
    return peak;
}

void printPeakMemory()
{
    const auto px = picture();
    // libswscale is mapped when the program starts; the pump's encoder gate
    // opens libavcodec (and everything it links) on its first frame. In the
    // program the live kit has it loaded already, so it is loaded here before
    // both loops, and its own growth is shown on a line of its own.
    const size_t beforeLoad = residentBytes();
    const bool codecs = qxcodecs::load();
    const size_t libraries = residentBytes() - std::min(beforeLoad, residentBytes());
    const size_t bare = bareScaleGrowth(px);
    const size_t pump = pumpGrowth(px);
    const double mb = 1024.0 * 1024.0;
    const double over = (double(pump) - double(bare)) / mb;
    const double frames = (double(pump) - double(bare)) / double(px.size());
    std::printf("peak memory after %d frames of %dx%d BGRA, one queued: pump +%.1f MB, bare sws_scale +%.1f MB\n",
                MemoryFrames, W, H, pump / mb, bare / mb);
    std::printf("codec libraries loaded before both loops: +%.1f MB%s\n", libraries / mb,
                codecs ? "" : " (not found: the pump drops every frame)");
    std::printf("target pump_peak_memory_over_bare_mb: %.1f (%.2f frames; target <= 20.0) %s\n", over, frames,
                over <= 20.0 ? "MET" : "SHORT");
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_PumpStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSwsScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingPushPop);
BENCHMARK(BM_Memcpy4096);

int main(int argc, char **argv)
{
    printPeakMemory();
    // The pump may take at most 1.1 times the bare scale's time.
    return bench::runWithRatios(argc, argv,
                                {{"pump_step_vs_sws_scale", "BM_PumpStep", "BM_BareSwsScale", 1.0 / 1.1},
                                 {"ring_vs_memcpy", "BM_RingPushPop", "BM_Memcpy4096", 0.5}});
}
