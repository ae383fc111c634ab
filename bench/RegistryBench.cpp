#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/RegistryHive.h"

namespace {

using namespace Halden::Qm::System;

// A hive file in a temporary directory, removed afterwards.
class ScratchHive {
public:
    ScratchHive() {
        std::string pattern = (std::filesystem::temp_directory_path() / "standard-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_directory = pattern;
        }
        m_hive = Host::RegistryHive::OpenFile(m_directory / "hive.db", true);
        for (std::uint32_t index = 0; index < 100; ++index) {
            m_hive->SetValue(u"Software\\Halden Corporation\\Recorder",
                             String::FromUtf8("Value" + std::to_string(index)).Str(), index);
        }
    }
    ~ScratchHive() {
        m_hive.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
    ScratchHive(const ScratchHive&) = delete;
    ScratchHive& operator=(const ScratchHive&) = delete;

    Host::RegistryHive& Hive() { return *m_hive; }
    const std::filesystem::path& Directory() const { return m_directory; }

private:
    std::filesystem::path m_directory;
    std::unique_ptr<Host::RegistryHive> m_hive;
};

void HiveGetValue(benchmark::State& state) {
    ScratchHive scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            scratch.Hive().GetValue(u"software\\halden corporation\\recorder", u"value42"));
    }
}
BENCHMARK(HiveGetValue);

// Every write is one durable transaction: this measures the synced commit.
void HiveSetValue(benchmark::State& state) {
    ScratchHive scratch;
    std::uint32_t number = 0;
    for (auto _ : state) {
        scratch.Hive().SetValue(u"Software\\Halden Corporation\\Recorder", u"Value42", number++);
    }
}
BENCHMARK(HiveSetValue)->UseRealTime();

// A key opened per read, as the registry key classes do.
void RegistryKeyOpenAndGetValue(benchmark::State& state) {
    ScratchHive scratch;
    const char* previous = std::getenv("STANDARD_PREFIX");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("STANDARD_PREFIX", scratch.Directory().c_str(), 1);
    Win32::RegistryKey(Win32::HKEY_CURRENT_USER, String(), true)
        .SetValue(u"Folder", String(u"C:\\Recorded TV"));
    for (auto _ : state) {
        const Win32::RegistryKey key(Win32::HKEY_CURRENT_USER, String(), false);
        String value;
        benchmark::DoNotOptimize(key.GetValue(u"folder", value));
    }
    if (previous != nullptr) {
        setenv("STANDARD_PREFIX", saved.c_str(), 1);
    } else {
        unsetenv("STANDARD_PREFIX");
    }
}
BENCHMARK(RegistryKeyOpenAndGetValue);

} // namespace
