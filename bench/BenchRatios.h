#pragma once

#include <map>
#include <string>

namespace Halden::Qm::Bench {

// A benchmark measured against a baseline benchmark, with the ratio it aims at.
struct Comparison {
    std::string baseline;
    double goal = 0;
};

// Registered by the benchmark files at static initialization.
inline std::map<std::string, Comparison>& Comparisons() {
    static std::map<std::string, Comparison> comparisons;
    return comparisons;
}

inline const Comparison* ComparisonOf(const std::string& benchmark) {
    const auto found = Comparisons().find(benchmark);
    return found != Comparisons().end() ? &found->second : nullptr;
}

// At namespace scope: Compare registered("Benchmark", "Baseline", 3.0);
struct Compare {
    Compare(const std::string& benchmark, const std::string& baseline, double goal) {
        Comparisons()[benchmark] = Comparison{baseline, goal};
    }
};

} // namespace Halden::Qm::Bench
