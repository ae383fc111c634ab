// Registry reads against the floor: a raw prepared SQLite point query on the
// very hive file the other cases read. Each case prints its ratio to it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "BenchRatios.h"
#include "Standard/VistaSupportRegistryKey.h"
#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/Environment.h"
#include "host/LinuxEnvironment.h"
#include "host/RegistryHive.h"
#include "support/BackgroundProcess.h"

namespace {

using namespace Halden::Qm;
using namespace Halden::Qm::System;

constexpr const char16_t* kKey = u"Software\\Halden Corporation\\Recorder";
constexpr const char16_t* kFoldedKey = u"software\\halden corporation\\recorder";
constexpr const char16_t* kValue = u"value42";

// A prefix of its own for the whole run, with the library's environment on it:
// user and machine hives of the same content (a key of 100 values among 20
// others of 10), and machine.toml pinning a limited token once the machine
// hive is written. Made on first use, removed at exit.
class BenchMachine {
public:
    static BenchMachine& Get() {
        static BenchMachine machine;
        return machine;
    }

    const std::filesystem::path& Prefix() const { return m_prefix; }
    std::filesystem::path UserHive() const {
        return m_prefix / "registry" / "users" / std::to_string(geteuid()) / "user.db";
    }

    // The registry writer service on the prefix, started on first use.
    void StartWriterService() {
        if (m_service) {
            return;
        }
        m_service.emplace(STANDARD_REGWRITER,
                          std::vector<std::string>{"--foreground", "--prefix", m_prefix.string()},
                          m_prefix / "regwriter.out");
        const auto socket = m_prefix / "regwriter.sock";
        for (int wait = 0; wait < 500 && !std::filesystem::exists(socket); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!std::filesystem::exists(socket)) {
            throw std::runtime_error("the registry writer service did not start: " + m_service->Output());
        }
    }

private:
    BenchMachine() {
        std::string pattern = (std::filesystem::temp_directory_path() / "standard-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_prefix = pattern;
        setenv("STANDARD_PREFIX", m_prefix.c_str(), 1);
        m_environment = std::make_unique<Host::LinuxEnvironment>(m_prefix);
        m_installed.emplace(*m_environment);
        for (const auto& hive : {Host::RegistryHive::OpenUser(), Host::RegistryHive::OpenMachine(true)}) {
            for (std::uint32_t index = 0; index < 100; ++index) {
                hive->SetValue(kKey, String::FromUtf8("Value" + std::to_string(index)).Str(), index);
            }
            for (std::uint32_t key = 0; key < 20; ++key) {
                for (std::uint32_t index = 0; index < 10; ++index) {
                    hive->SetValue(String::FromUtf8("Software\\Other" + std::to_string(key)).Str(),
                                   String::FromUtf8("Value" + std::to_string(index)).Str(), index);
                }
            }
        }
        const auto pins = m_prefix / "machine.toml";
        std::ofstream(pins) << "[token]\nelevated = false\n";
        // As a pins file edited a while ago: one just written is parsed again
        // on each use until it has aged (see MachineConfigCache).
        std::filesystem::last_write_time(pins, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::minutes(1));
    }

    ~BenchMachine() {
        m_service.reset();
        m_installed.reset();
        m_environment.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix, ignored);
    }

    std::filesystem::path m_prefix;
    std::unique_ptr<Host::LinuxEnvironment> m_environment;
    std::optional<Host::ScopedEnvironment> m_installed;
    std::optional<Testing::BackgroundProcess> m_service;
};

// The floor: sqlite3 directly, autocommit, one prepared point query bound,
// stepped and reset, on the user hive's file.
void RawSqlitePointQuery(benchmark::State& state) {
    const auto file = BenchMachine::Get().UserHive();
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the hive");
        sqlite3_close(database);
        return;
    }
    // The key's id, found once; the loop asks for the value only.
    sqlite3_int64 key = 0;
    const std::u16string path(kFoldedKey);
    sqlite3_stmt* findKey = nullptr;
    sqlite3_prepare_v2(database, "SELECT id FROM registry_keys WHERE parent = ?1 AND folded = ?2", -1,
                       &findKey, nullptr);
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find(u'\\', start), path.size());
        sqlite3_bind_int64(findKey, 1, key);
        sqlite3_bind_text16(findKey, 2, path.data() + start, static_cast<int>((end - start) * 2),
                            SQLITE_STATIC);
        key = sqlite3_step(findKey) == SQLITE_ROW ? sqlite3_column_int64(findKey, 0) : -1;
        sqlite3_reset(findKey);
        start = end + 1;
    }
    sqlite3_finalize(findKey);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(database, "SELECT kind, data FROM registry_values WHERE key = ?1 AND folded = ?2", -1,
                       &query, nullptr);
    const std::u16string name(kValue);
    std::int64_t found = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(query, 1, key);
        sqlite3_bind_text16(query, 2, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
        if (sqlite3_step(query) == SQLITE_ROW) {
            found += sqlite3_column_int64(query, 1);
        }
        sqlite3_reset(query);
    }
    benchmark::DoNotOptimize(found);
    if (found != 42 * static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("the raw query did not find the value");
    }
    sqlite3_finalize(query);
    sqlite3_close(database);
}
BENCHMARK(RawSqlitePointQuery);

// (b) A read through the process's open hive.
void HiveGetValue(benchmark::State& state) {
    BenchMachine::Get();
    const auto hive = Host::RegistryHive::OpenUser();
    for (auto _ : state) {
        benchmark::DoNotOptimize(hive->GetValue(kKey, kValue));
    }
}
BENCHMARK(HiveGetValue);
const Bench::Compare hiveGetValue("HiveGetValue", "RawSqlitePointQuery", 2);

// (a) A key opened (HKEY_CURRENT_USER, read-only) and one value read, as the
// registry key classes do.
void RegistryKeyOpenAndGetValue(benchmark::State& state) {
    BenchMachine::Get();
    for (auto _ : state) {
        const Win32::RegistryKey key(Win32::HKEY_CURRENT_USER, kKey, false);
        String value;
        benchmark::DoNotOptimize(key.GetValue(kValue, value));
    }
}
BENCHMARK(RegistryKeyOpenAndGetValue);
const Bench::Compare registryKeyOpenAndGetValue("RegistryKeyOpenAndGetValue", "RawSqlitePointQuery", 3);

// (c) A limited user's key on HKEY_LOCAL_MACHINE, made and read once, with the
// registry writer service running (machine.toml pins the token limited).
void VistaSupportKeyLimitedRead(benchmark::State& state) {
    BenchMachine::Get().StartWriterService();
    for (auto _ : state) {
        Standard::VistaSupportRegistryKey key(Win32::HKEY_LOCAL_MACHINE, String(kKey), false);
        std::uint32_t value = 0;
        benchmark::DoNotOptimize(key.GetValue(String(kValue), value));
        if (value != 42) {
            state.SkipWithError("the limited key did not read the machine value");
            break;
        }
    }
}
BENCHMARK(VistaSupportKeyLimitedRead);
const Bench::Compare vistaSupportKeyLimitedRead("VistaSupportKeyLimitedRead", "RawSqlitePointQuery", 5);

// Every write is one durable transaction: this measures the synced commit.
void HiveSetValue(benchmark::State& state) {
    BenchMachine::Get();
    const auto hive = Host::RegistryHive::OpenUser();
    std::uint32_t number = 0;
    for (auto _ : state) {
        hive->SetValue(u"Software\\Halden Corporation\\Written", u"Value", number++);
    }
}
BENCHMARK(HiveSetValue)->UseRealTime();

} // namespace
