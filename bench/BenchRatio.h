#pragma once

// Runs the registered benchmarks and prints, for each pair, the throughput
// of ours divided by the baseline's, beside the target:
//   ratio <name>: 0.93 (target >= 0.80) ok
// Exit code 0 either way: the numbers are for people, not for CI.

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Benchmarks with widgets draw offscreen unless a platform is chosen.
inline void defaultToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

struct RatioTarget {
    std::string name;
    std::string ours;     // benchmark name of our code
    std::string baseline; // benchmark name of the bare library
    double target;        // ours / baseline must reach this
};

class RateReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> rates; // items per second by benchmark name

    RateReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

inline int runWithRatios(int argc, char **argv, const std::vector<RatioTarget> &targets)
{
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const RatioTarget &t : targets) {
        const auto ours = reporter.rates.find(t.ours);
        const auto base = reporter.rates.find(t.baseline);
        if (ours == reporter.rates.end() || base == reporter.rates.end() || base->second <= 0) {
            std::printf("ratio %s: not measured (target >= %.2f)\n", t.name.c_str(), t.target);
            continue;
        }
        const double ratio = ours->second / base->second;
        std::printf("ratio %s: %.2f (target >= %.2f) %s\n", t.name.c_str(), ratio, t.target,
                    ratio >= t.target ? "ok" : "SHORT");
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
