#pragma once

// Runs the registered benchmarks, each repeated (5 times unless
// --benchmark_repetitions says otherwise), and prints, for each pair, the
// throughput of ours divided by the baseline's, repetition by repetition:
// the median decides against the target, min and max show the spread.
//   ratio <name>: 0.93 (min 0.90, max 0.95 over 5; target >= 0.80) MET
// Exit code 0 either way: the numbers are for people, not for CI.

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
    std::map<std::string, double> rates; // median items per second by benchmark name
    std::map<std::string, std::vector<double>> samples; // per repetition, in run order

    RateReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
                std::vector<double> &s = samples[run.benchmark_name()];
                s.push_back(it->second.value);
                rates[run.benchmark_name()] = median(s);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};

// argv with --benchmark_repetitions=5 added unless the caller chose a count.
// The strings live as long as the program.
inline std::vector<char *> withDefaultRepetitions(int argc, char **argv, int repetitions = 5)
{
    std::vector<char *> args(argv, argv + argc);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0)
            return args;
    static std::string flag;
    flag = "--benchmark_repetitions=" + std::to_string(repetitions);
    args.push_back(&flag[0]);
    return args;
}

inline int runWithRatios(int argc, char **argv, const std::vector<RatioTarget> &targets)
{
    std::vector<char *> args = withDefaultRepetitions(argc, argv);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const RatioTarget &t : targets) {
        const auto ours = reporter.samples.find(t.ours);
        const auto base = reporter.samples.find(t.baseline);
        // Repetition i of ours against repetition i of the baseline.
        std::vector<double> ratios;
        if (ours != reporter.samples.end() && base != reporter.samples.end())
            for (size_t i = 0; i < std::min(ours->second.size(), base->second.size()); ++i)
                if (base->second[i] > 0)
                    ratios.push_back(ours->second[i] / base->second[i]);
        if (ratios.empty()) {
            std::printf("ratio %s: not measured (target >= %.2f)\n", t.name.c_str(), t.target);
            continue;
        }
        const double mid = RateReporter::median(ratios);
        std::printf("ratio %s: %.2f (min %.2f, max %.2f over %zu; target >= %.2f) %s\n", t.name.c_str(), mid,
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    ratios.size(), t.target, mid >= t.target ? "MET" : "SHORT");
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
