/*
 * Times a raw SQLite value lookup on a hive file. The file is opened read-only and the key path is
 * resolved to a key id once, before the timed loop. Each iteration then binds, steps and resets
 * one prepared value query and counts the rows whose data is non-empty.
 */
#include "RawPointQuery.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace Halden::Qm::Bench {

void RunRawPointQuery(benchmark::State& state, const std::filesystem::path& hive,
                      std::u16string_view foldedKey, std::u16string_view foldedValue) {
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(hive.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the hive");
        sqlite3_close(database);
        return;
    }
    // The key's id, found once; the loop asks for the value only.
    sqlite3_int64 key = 0;
    const std::u16string path(foldedKey);
    sqlite3_stmt* findKey = nullptr;
    sqlite3_prepare_v2(database, "SELECT id FROM registry_keys WHERE parent = ?1 AND folded = ?2", -1,
                       &findKey, nullptr);
    std::size_t start = 0;
    // Each backslash-separated segment is looked up under the previous segment's id, starting from
    // parent 0. The key path u"software\\halden corporation\\recorder" takes three steps; a
    // missing segment leaves -1.
    while (start < path.size()) {
        const std::size_t end = std::min(path.find(u'\\', start), path.size());
        sqlite3_bind_int64(findKey, 1, key);
        // sqlite3_bind_text16 takes a length in bytes, so the count of UTF-16 units is doubled.
        sqlite3_bind_text16(findKey, 2, path.data() + start, static_cast<int>((end - start) * 2),
                            SQLITE_STATIC);
        key = sqlite3_step(findKey) == SQLITE_ROW ? sqlite3_column_int64(findKey, 0) : -1;
        // The reset lets the statement be bound again for the next segment.
        sqlite3_reset(findKey);
        start = end + 1;
    }
    sqlite3_finalize(findKey);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(database, "SELECT kind, data FROM registry_values WHERE key = ?1 AND folded = ?2", -1,
                       &query, nullptr);
    const std::u16string name(foldedValue);
    std::int64_t found = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(query, 1, key);
        sqlite3_bind_text16(query, 2, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
        if (sqlite3_step(query) == SQLITE_ROW) {
            found += sqlite3_column_bytes(query, 1) > 0 ? 1 : 0;
        }
        sqlite3_reset(query);
    }
    benchmark::DoNotOptimize(found);
    // A single miss in any iteration fails the whole case.
    if (found != static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("the raw query did not find the value");
    }
    sqlite3_finalize(query);
    sqlite3_close(database);
}

} // namespace Halden::Qm::Bench
