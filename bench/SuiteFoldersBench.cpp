// A folder query on a prepared machine against the floor: a raw prepared
// SQLite point query for the folder's value in the same machine hive.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchRatios.h"
#include "RawPointQuery.h"
#include "Standard/IStandardUtility.h"
#include "System/Exception.h"
#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/Environment.h"
#include "host/linux/LinuxEnvironment.h"

namespace {

using namespace Halden::Qm;
using namespace Halden::Qm::System;

constexpr const char16_t* kSystemKey = u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System";
constexpr const char16_t* kFoldedSystemKey =
    u"software\\halden corporation\\lumen entertainment\\1.0\\system";
constexpr const char16_t* kFoldedValue = u"recordingfolder";

// A prefix of its own: drive C: pinned as an internal fixed NTFS disk, every
// folder value on it and the first boot made, the recording folders prepared.
// Its environment is installed only while a case of this file runs, so the
// other files' machines stay in force for theirs. Removed at exit.
class FolderMachine {
public:
    static FolderMachine& Get() {
        static FolderMachine machine;
        return machine;
    }

    Host::Environment& Environment() { return *m_environment; }
    std::filesystem::path MachineHive() {
        const Host::ScopedEnvironment installed(*m_environment); // the hive's place is the prefix's
        return m_environment->MachineHiveFile();
    }

private:
    FolderMachine() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "standard-bench-folders-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_prefix = pattern;
        const auto disk = m_prefix / "disks" / "c";
        std::filesystem::create_directories(disk);
        const auto pins = m_prefix / "machine.toml";
        std::ofstream(pins) << "[drives.c]\npath = \"" << disk.string()
                            << "\"\ntype = \"fixed\"\nbus = \"sata\"\nfilesystem = \"NTFS\"\n";
        // As a pins file edited a while ago: one just written is parsed again
        // on each use until it has aged (see MachineConfigCache).
        std::filesystem::last_write_time(pins, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::minutes(1));
        m_environment = std::make_unique<Host::LinuxEnvironment>(m_prefix);
        const Host::ScopedEnvironment installed(*m_environment);
        Win32::RegistryKey key(Win32::HKEY_LOCAL_MACHINE, String(kSystemKey), true);
        for (const char16_t* name :
             {u"RecordingFolder", u"ThumbnailFolder", u"TemporaryFolder", u"SampleFolder", u"ContentsFolder",
              u"SRTKRepositoryFolder", u"SRTKSISFolder"}) {
            key.SetValue(String(name), String(u"C:\\Lumen\\") + name);
        }
        key.SetValue(String(u"TemporaryRecordingFolder"), String(u"C:\\Lumen\\RecordingFolder\\Temp"));
        key.SetValue(String(u"FirstBoot"), std::uint32_t{1});
        Standard::IStandardUtility* utility = Standard::CreateStandardUtility();
        utility->GetOrCreateRecordingFolder();
        Standard::DestroyStandardUtility(utility);
    }

    ~FolderMachine() {
        m_environment.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix, ignored);
    }

    std::filesystem::path m_prefix;
    std::unique_ptr<Host::LinuxEnvironment> m_environment;
};

// The floor: sqlite3 directly, one prepared point query for the recording
// folder's value, bound, stepped and reset.
void FolderValueRawSqliteQuery(benchmark::State& state) {
    Bench::RunRawPointQuery(state, FolderMachine::Get().MachineHive(), kFoldedSystemKey, kFoldedValue);
}
BENCHMARK(FolderValueRawSqliteQuery);

// GetRecordingFolder on the prepared machine: the registry read with its
// first-boot check, and every drive and access test of a usable folder.
void GetRecordingFolder(benchmark::State& state) {
    FolderMachine& machine = FolderMachine::Get();
    const Host::ScopedEnvironment installed(machine.Environment());
    Standard::IStandardUtility* utility = Standard::CreateStandardUtility();
    try {
        for (auto _ : state) {
            benchmark::DoNotOptimize(utility->GetRecordingFolder());
        }
    } catch (const System::Exception& error) {
        state.SkipWithError(("GetRecordingFolder failed: " + error.GetMessageW().ToUtf8()).c_str());
    }
    Standard::DestroyStandardUtility(utility);
}
BENCHMARK(GetRecordingFolder);
const Bench::Compare getRecordingFolder("GetRecordingFolder", "FolderValueRawSqliteQuery", 20);

} // namespace
