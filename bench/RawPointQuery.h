#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string_view>

namespace Halden::Qm::Bench {

// The floor the registry-backed benchmarks are measured against: sqlite3
// directly on a hive file, autocommit, the key's id found once, then one
// prepared point query for the value, bound, stepped and reset per iteration.
// The key path and value name are given case-folded, as the hive stores them.
// Skips with an error when the value is not found every time.
void RunRawPointQuery(benchmark::State& state, const std::filesystem::path& hive,
                      std::u16string_view foldedKey, std::u16string_view foldedValue);

} // namespace Halden::Qm::Bench
