// Configuration reads against the floor: a raw prepared SQLite point query on
// the very machine hive file the configuration reads. A feature or number read
// opens a machine-wide key as a limited user and reads one value.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchRatios.h"
#include "Standard/IStandardConfiguration.h"
#include "System/String.h"
#include "host/Environment.h"
#include "host/LinuxEnvironment.h"
#include "host/RegistryHive.h"

namespace {

using namespace Halden::Qm;
using namespace Halden::Qm::System;

constexpr const char16_t* kConfigurationKey =
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\StandardConfiguration";
constexpr const char16_t* kFoldedConfigurationKey =
    u"software\\halden corporation\\lumen entertainment\\1.0\\system\\standardconfiguration";

// A prefix of its own for the whole run: a machine hive whose configuration
// key holds 40 numbers beside 20 other keys of 10, and machine.toml pinning a
// limited token. Its environment is installed by each case for its length
// only, so the other benchmark files keep theirs. Made on first use, removed
// at exit.
class ConfigurationMachine {
public:
    static ConfigurationMachine& Get() {
        static ConfigurationMachine machine;
        return machine;
    }

    Host::Environment& Environment() const { return *m_environment; }
    std::filesystem::path MachineHive() const { return m_prefix / "registry" / "machine.db"; }

private:
    ConfigurationMachine() {
        std::string pattern = (std::filesystem::temp_directory_path() / "standard-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_prefix = pattern;
        m_environment = std::make_unique<Host::LinuxEnvironment>(m_prefix);
        const Host::ScopedEnvironment installed(*m_environment);
        const auto hive = Host::RegistryHive::OpenMachine(true);
        for (std::uint32_t index = 0; index < 40; ++index) {
            hive->SetValue(kConfigurationKey, String::FromUtf8("SETTING_" + std::to_string(index)).Str(),
                           index);
        }
        hive->SetValue(kConfigurationKey, u"iEPG", std::uint32_t{1});
        hive->SetValue(kConfigurationKey, u"TV_UNKNOWN_CHANNEL_NAME_FORMAT", std::uint32_t{200});
        for (std::uint32_t key = 0; key < 20; ++key) {
            for (std::uint32_t index = 0; index < 10; ++index) {
                hive->SetValue(String::FromUtf8("Software\\Other" + std::to_string(key)).Str(),
                               String::FromUtf8("Value" + std::to_string(index)).Str(), index);
            }
        }
        const auto pins = m_prefix / "machine.toml";
        std::ofstream(pins) << "[token]\nelevated = false\n";
        // As a pins file edited a while ago: one just written is parsed again
        // on each use until it has aged.
        std::filesystem::last_write_time(pins, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::minutes(1));
    }

    ~ConfigurationMachine() {
        m_environment.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix, ignored);
    }

    std::filesystem::path m_prefix;
    std::unique_ptr<Host::LinuxEnvironment> m_environment;
};

// The floor: sqlite3 directly, one prepared point query bound, stepped and
// reset, on the machine hive's file.
void ConfigurationRawSqlitePointQuery(benchmark::State& state) {
    const auto file = ConfigurationMachine::Get().MachineHive();
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the hive");
        sqlite3_close(database);
        return;
    }
    // The key's id, found once; the loop asks for the value only.
    sqlite3_int64 key = 0;
    const std::u16string path(kFoldedConfigurationKey);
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
    const std::u16string name(u"tv_unknown_channel_name_format");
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
    if (found != 200 * static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("the raw query did not find the value");
    }
    sqlite3_finalize(query);
    sqlite3_close(database);
}
BENCHMARK(ConfigurationRawSqlitePointQuery);

// A configured number, as the translator asks for its unnamed-channel format.
void ConfigurationGetSettingNumber(benchmark::State& state) {
    const Host::ScopedEnvironment installed(ConfigurationMachine::Get().Environment());
    Standard::IStandardConfiguration* configuration = Standard::CreateStandardConfiguration();
    const String name(u"TV_UNKNOWN_CHANNEL_NAME_FORMAT");
    for (auto _ : state) {
        if (configuration->GetSettingNumber(name) != 200) {
            state.SkipWithError("the configuration did not read the number");
            break;
        }
    }
    Standard::DestroyStandardConfiguration(configuration);
}
BENCHMARK(ConfigurationGetSettingNumber);
const Bench::Compare configurationGetSettingNumber("ConfigurationGetSettingNumber",
                                                   "ConfigurationRawSqlitePointQuery", 5);

// A feature switch, as the translator asks for "iEPG".
void ConfigurationIsFeatureEnabled(benchmark::State& state) {
    const Host::ScopedEnvironment installed(ConfigurationMachine::Get().Environment());
    Standard::IStandardConfiguration* configuration = Standard::CreateStandardConfiguration();
    const String name(u"iEPG");
    for (auto _ : state) {
        if (!configuration->IsFeatureEnabled(name)) {
            state.SkipWithError("the configuration did not read the feature");
            break;
        }
    }
    Standard::DestroyStandardConfiguration(configuration);
}
BENCHMARK(ConfigurationIsFeatureEnabled);
const Bench::Compare configurationIsFeatureEnabled("ConfigurationIsFeatureEnabled",
                                                   "ConfigurationRawSqlitePointQuery", 5);

} // namespace
