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
#include "RawPointQuery.h"
#include "Standard/VistaSupportRegistryKey.h"
#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/Environment.h"
#include "host/RegistryHive.h"
#include "host/linux/LinuxEnvironment.h"
#include "host/linux/SqliteHive.h"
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
    Bench::RunRawPointQuery(state, BenchMachine::Get().UserHive(), kFoldedKey, kValue);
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

// Another user's read of the machine hive: from the copy its owner publishes,
// opened without locks (root reads as uid 65534 for the loop). The same
// value, key and hive content as the floor's.
void MachineHiveGetValueOfAnotherUser(benchmark::State& state) {
    if (geteuid() != 0) {
        state.SkipWithError("needs root to read as another user");
        return;
    }
    BenchMachine& machine = BenchMachine::Get();
    std::filesystem::permissions(machine.Prefix(), std::filesystem::perms(0755));
    // A hive of its own, not the process's shared one that root opened.
    Host::SqliteHive hive(Host::RegistryHive::MachineHiveFile(), false, {}, true);
    if (::seteuid(65534) != 0) {
        state.SkipWithError("cannot act as uid 65534");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(hive.GetValue(kKey, kValue));
    }
    const bool read = hive.GetValue(kKey, kValue).has_value();
    if (::seteuid(0) != 0) {
        std::abort(); // the rest of the run would not be root's
    }
    if (!read) {
        state.SkipWithError("the other user did not read the machine value");
    }
}
BENCHMARK(MachineHiveGetValueOfAnotherUser);
const Bench::Compare machineHiveGetValueOfAnotherUser("MachineHiveGetValueOfAnotherUser",
                                                      "RawSqlitePointQuery", 2);

// A machine write: the synced commit and the copy published for other users
// (a hive of some 50 KiB: its copy, and two more syncs), against the same
// write to the user hive (2.6x measured on a loaded machine).
void MachineHiveSetValue(benchmark::State& state) {
    BenchMachine::Get();
    const auto hive = Host::RegistryHive::OpenMachine(true);
    std::uint32_t number = 0;
    for (auto _ : state) {
        hive->SetValue(u"Software\\Halden Corporation\\Written", u"Value", number++);
    }
}
BENCHMARK(MachineHiveSetValue)->UseRealTime();
const Bench::Compare machineHiveSetValue("MachineHiveSetValue", "HiveSetValue", 4);

} // namespace
