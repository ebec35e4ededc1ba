// The level meter over one 4096-byte chunk (mean of absolute signed bytes,
// volume scaling, peak hold; no signal) against a bare loop summing the
// absolute signed bytes of the same chunk.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "MediaCommon/LevelMeter.h"

namespace {

const std::vector<char> &chunk()
{
    static const std::vector<char> bytes = [] {
        std::vector<char> b(4096);
        std::mt19937 rng(7);
        for (char &c : b)
            c = char(rng() & 0xFF);
        return b;
    }();
    return bytes;
}

void BM_LevelMeter(benchmark::State &state)
{
    const std::vector<char> &bytes = chunk();
    LevelMeter meter;
    for (auto _ : state) {
        const char *data = bytes.data();
        benchmark::DoNotOptimize(data);
        int level = meter.measure(data, int(bytes.size()), 50, false);
        benchmark::DoNotOptimize(level);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareAbsSum(benchmark::State &state)
{
    const std::vector<char> &bytes = chunk();
    for (auto _ : state) {
        const char *data = bytes.data();
        benchmark::DoNotOptimize(data);
        uint32_t sum = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            sum += uint32_t(std::abs(int(int8_t(data[i]))));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LevelMeter);
BENCHMARK(BM_BareAbsSum);

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithRatios(argc, argv, {{"level_meter_vs_abs_sum", "BM_LevelMeter", "BM_BareAbsSum", 0.8}});
}
