// The benchmark program's entry: Google Benchmark's own, with a reporter that
// also gives each benchmark's time as a multiple of a baseline's.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchRatios.h"

namespace {

// Per-iteration real time in seconds.
double secondsPerIteration(const benchmark::BenchmarkReporter::Run& run) {
    return run.iterations > 0 ? run.real_accumulated_time / static_cast<double>(run.iterations) : 0.0;
}

// The median of a benchmark's repetitions (the one time of a single run): a
// run on a busy machine now and then takes far longer than its neighbours,
// and the median keeps one such run from deciding a ratio.
double median(std::vector<double> times) {
    if (times.empty()) {
        return 0.0;
    }
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    if (times.size() % 2 == 1) {
        return *middle;
    }
    return (*middle + *std::max_element(times.begin(), middle)) / 2;
}

// The console reporter, adding the counter "x_base" (this benchmark's time over
// its baseline's) to every benchmark that names a baseline, and a summary of
// the ratios and their goals at the end, from the medians of the repetitions.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        std::vector<Run> shown = reports;
        for (Run& run : shown) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            m_seconds[name].push_back(secondsPerIteration(run));
            const auto* compared = Halden::Qm::Bench::ComparisonOf(name);
            if (compared == nullptr) {
                continue;
            }
            const auto base = m_seconds.find(compared->baseline);
            const double baseSeconds = base != m_seconds.end() ? median(base->second) : 0.0;
            if (baseSeconds > 0) {
                run.counters["x_base"] = benchmark::Counter(secondsPerIteration(run) / baseSeconds);
            }
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const auto& [name, comparison] : Halden::Qm::Bench::Comparisons()) {
            const auto own = m_seconds.find(name);
            const auto base = m_seconds.find(comparison.baseline);
            if (own == m_seconds.end() || base == m_seconds.end()) {
                continue;
            }
            const double ownSeconds = median(own->second);
            const double baseSeconds = median(base->second);
            if (baseSeconds <= 0) {
                continue;
            }
            if (!header) {
                std::printf("\nRatios to the baseline (goal in brackets):\n");
                header = true;
            }
            const double ratio = ownSeconds / baseSeconds;
            const std::size_t runs = std::min(own->second.size(), base->second.size());
            std::printf("  %-40s %6.2fx %s (goal %gx; %s %.2f us%s)\n", name.c_str(), ratio,
                        ratio <= comparison.goal ? "met" : "MISSED", comparison.goal,
                        comparison.baseline.c_str(), baseSeconds * 1e6,
                        runs > 1 ? (", medians of " + std::to_string(runs) + " runs").c_str() : "");
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::vector<double>> m_seconds; // per iteration, one a repetition
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Colours only on a terminal: the output is often kept in a file.
    RatioReporter reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
