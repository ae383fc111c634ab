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
#include "RawPointQuery.h"
#include "Standard/IStandardConfiguration.h"
#include "System/String.h"
#include "host/Environment.h"
#include "host/RegistryHive.h"
#include "host/linux/LinuxEnvironment.h"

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
    Bench::RunRawPointQuery(state, ConfigurationMachine::Get().MachineHive(), kFoldedConfigurationKey,
                            u"tv_unknown_channel_name_format");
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
