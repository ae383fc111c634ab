/*
 * Checks that a registry hive reports an injected storage fault as a typed error naming its file,
 * and keeps every value it acknowledged before. Each test installs a FaultyStorage wrapper as the
 * environment. The wrapper passes every storage operation through to the prefix's own host until
 * it is armed; after that it fails the chosen operation on the chosen file with a fixed errno. A
 * test writes the acknowledged values, arms the fault, attempts one more write, disarms, and then
 * checks the error. ExpectRecovered then confirms that the hive still holds the acknowledged
 * values and accepts a new write. Both tests run once for each entry of kFaults.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "System/Byte.h"
#include "System/Exception.h"
#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "host/linux/SqliteHive.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::System;
using Host::HostError;
using Host::HostErrorKind;
using Host::RegistryData;
using Host::RegistryHive;
using Host::StorageOperation;
using StorageFailure = Halden::Qm::System::Host::StorageFailure;
using Strings = std::vector<std::u16string>;
using Bytes = std::vector<std::uint8_t>;

// Which hive file a fault strikes.
enum class Strikes { AnyFile, Hive, Journal };

// A host whose storage fails one kind of operation, with one errno value, for
// as long as the fault is armed; everything else is the test prefix's own host.
class FaultyStorage final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;

    // Resetting m_failed here means Failed afterwards counts only the strikes of this fault. The
    // plain fields are written before the atomic flag is raised, so a call that sees the fault
    // armed also sees them.
    void Arm(StorageOperation operation, int error, Strikes target) {
        m_operation = operation;
        m_error = error;
        m_target = target;
        m_failed = 0;
        m_armed = true;
    }
    void Disarm() { m_armed = false; }
    int Failed() const { return m_failed; }

    std::optional<StorageFailure>
    RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<StorageFailure>()>& perform) override {
        // A struck operation returns the failure without calling perform, so the file is never
        // touched. The failure's kind is derived from the stored errno by KindOfErrno.
        if (m_armed && operation == m_operation && strikes(file)) {
            ++m_failed;
            return StorageFailure{Halden::Qm::System::Host::KindOfErrno(m_error), m_error};
        }
        return Target().RunStorageOperation(operation, file, perform);
    }

private:
    // With Strikes::Hive, "hive.db" gives journal false and false == false, so it is struck, while
    // "hive.db-journal" gives false == true and is spared. Strikes::Journal is the reverse, and
    // AnyFile strikes both.
    bool strikes(const std::filesystem::path& file) const {
        const bool journal = file.string().ends_with("-journal");
        return m_target == Strikes::AnyFile || (m_target == Strikes::Journal) == journal;
    }

    std::atomic<bool> m_armed{false};
    std::atomic<int> m_failed{0};
    StorageOperation m_operation = StorageOperation::Write;
    int m_error = 0;
    Strikes m_target = Strikes::AnyFile;
};

struct FaultCase {
    const char* name;
    StorageOperation operation;
    int error;
    Strikes target;
    HostErrorKind kind; // at the hive
    bool accessDenied;  // at RegistryKey: UnauthorizedAccessException, else IO::IOException
};

// The accessDenied flag is true only for EROFS, the one case whose kind is AccessDenied. Each name
// becomes the test-name suffix.
const FaultCase kFaults[] = {
    // The journal is written first: nothing of the hive has changed yet.
    {"NoSpaceForTheJournal", StorageOperation::Write, ENOSPC, Strikes::AnyFile, HostErrorKind::NoSpace,
     false},
    {"IoErrorOnTheJournal", StorageOperation::Write, EIO, Strikes::AnyFile, HostErrorKind::IoFailure, false},
    {"FailedSyncOfTheJournal", StorageOperation::Sync, EIO, Strikes::AnyFile, HostErrorKind::IoFailure,
     false},
    {"ReadOnlyFile", StorageOperation::Write, EROFS, Strikes::AnyFile, HostErrorKind::AccessDenied, true},
    // The hive itself fails after its journal was synced: the journal rolls
    // the half-written change back.
    {"NoSpaceForTheHive", StorageOperation::Write, ENOSPC, Strikes::Hive, HostErrorKind::NoSpace, false},
    {"IoErrorOnTheHive", StorageOperation::Write, EIO, Strikes::Hive, HostErrorKind::IoFailure, false},
    {"FailedSyncOfTheHive", StorageOperation::Sync, EIO, Strikes::Hive, HostErrorKind::IoFailure, false},
    // Truncating the journal is the commit itself.
    {"FailedCommit", StorageOperation::Truncate, EIO, Strikes::Journal, HostErrorKind::IoFailure, false},
};

// Values of every kind, one of them spanning several pages.
const std::vector<std::pair<std::u16string, RegistryData>>& acknowledged() {
    static const std::vector<std::pair<std::u16string, RegistryData>> values = {
        {u"Text", std::u16string(u"Aufnahmen ÄRGER")},
        {u"Number", std::uint32_t{4000000000U}},
        {u"List", Strings{u"C:\\", u"", u"D:\\Video"}},
        {u"Bytes", Bytes{0x00, 0xFF, 0x7F}},
        {u"Large", Bytes(20'000, 0xA5)},
    };
    return values;
}

constexpr const char16_t* kKeptKey = u"Software\\Halden\\Kept";
constexpr const char16_t* kFreshKey = u"Software\\Halden\\Fresh";

// Returns nullopt and leaves message untouched when body does not throw. Exceptions other than
// HostError propagate to the test.
std::optional<HostErrorKind> kindThrownBy(const std::function<void()>& body, std::string& message) {
    try {
        body();
    } catch (const HostError& error) {
        message = error.what();
        return error.Kind();
    }
    return std::nullopt;
}

class HiveFaultTest : public Halden::Qm::Testing::PrefixTest,
                      public ::testing::WithParamInterface<FaultCase> {
protected:
    // Declaration order builds m_storage over the prefix's environment before m_installed installs
    // it. It also destroys m_installed first, so the wrapper is uninstalled before it goes away.
    HiveFaultTest() : m_storage(m_prefix.Environment()), m_installed(m_storage) {}

    // Every acknowledged value is there, exactly, through the shared hive and
    // through a fresh connection; the file is sound; the failed write left
    // nothing, not even its new key; and the next write succeeds.
    void ExpectRecovered(const std::filesystem::path& file, const std::function<void()>& writeAgain) {
        const auto writer = RegistryHive::OpenFile(file, true);
        const auto reader = RegistryHive::OpenFile(file, false);
        // A separate SqliteHive connection, so the checks do not rely only on state that the
        // shared hive objects keep.
        Host::SqliteHive fresh(file, false);
        EXPECT_EQ(fresh.CheckIntegrity(), u"ok");
        const RegistryHive* const hives[] = {writer.get(), reader.get(), &fresh};
        for (const RegistryHive* hive : hives) {
            for (const auto& [name, data] : acknowledged()) {
                EXPECT_EQ(hive->GetValue(kKeptKey, name), data) << String(name).ToUtf8();
            }
            EXPECT_FALSE(hive->KeyExists(kFreshKey));
        }
        // writeAgain must store After = 1 under kFreshKey. Reading it back through fresh shows the
        // write reached the file, not just one connection.
        writeAgain();
        EXPECT_EQ(fresh.GetValue(kFreshKey, u"After"), RegistryData(std::uint32_t{1}));
        EXPECT_EQ(fresh.CheckIntegrity(), u"ok");
    }

    FaultyStorage m_storage;
    Host::ScopedEnvironment m_installed;
};

TEST_P(HiveFaultTest, TheHiveReportsTheFaultAndKeepsWhatItAcknowledged) {
    const FaultCase& fault = GetParam();
    const auto file = m_prefix.Path() / "hive.db";
    const auto hive = RegistryHive::OpenFile(file, true);
    for (const auto& [name, data] : acknowledged()) {
        hive->SetValue(kKeptKey, name, data);
    }

    // The fault is armed only after every acknowledged value has been written, so those writes
    // succeed and count as acknowledged.
    m_storage.Arm(fault.operation, fault.error, fault.target);
    std::string message;
    const auto kind =
        kindThrownBy([&] { hive->SetValue(kFreshKey, u"Failed", Bytes(20'000, 0x5A)); }, message);
    // The count proves the fault was actually hit. A write that succeeded anyway would leave kind
    // as nullopt and fail the next check.
    EXPECT_GT(m_storage.Failed(), 0);
    // Storage is disarmed before the remaining checks, so ExpectRecovered runs against working
    // storage.
    m_storage.Disarm();
    EXPECT_EQ(kind, fault.kind) << message;
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;

    ExpectRecovered(file, [&] { hive->SetValue(kFreshKey, u"After", std::uint32_t{1}); });
}

TEST_P(HiveFaultTest, ARegistryKeyThrowsTheDocumentedException) {
    const FaultCase& fault = GetParam();
    {
        // The key lives in its own scope, so it is gone before the fault is armed.
        Win32::RegistryKey key(Win32::HKEY_CURRENT_USER, kKeptKey, true);
        key.SetValue(u"Text", String(u"Aufnahmen ÄRGER"));
        key.SetValue(u"Number", std::uint32_t{4000000000U});
        StringArray list;
        for (const char16_t* text : {u"C:\\", u"", u"D:\\Video"}) {
            list.AddString(String(text));
        }
        key.SetValue(u"List", list);
        const std::uint8_t bytes[] = {0x00, 0xFF, 0x7F};
        key.SetValue(u"Bytes", Byte(bytes, sizeof bytes));
        const Bytes large(20'000, 0xA5);
        key.SetValue(u"Large", Byte(large.data(), large.size()));
    }
    Win32::RegistryKey key(Win32::HKEY_CURRENT_USER, u"Software\\Halden", true);

    m_storage.Arm(fault.operation, fault.error, fault.target);
    bool accessDenied = false;
    bool ioError = false;
    try {
        // Creating Fresh is the one write the armed fault strikes.
        key.CreateSubKey(u"Fresh", true);
    } catch (const UnauthorizedAccessException&) {
        accessDenied = true;
    } catch (const IO::IOException&) {
        ioError = true;
    }
    EXPECT_GT(m_storage.Failed(), 0);
    m_storage.Disarm();
    // Exactly one of the two flags must be set, matching the case's expected exception type.
    EXPECT_EQ(accessDenied, fault.accessDenied);
    EXPECT_EQ(ioError, !fault.accessDenied);
    // A failed CreateSubKey leaves the parent key's path unchanged.
    EXPECT_EQ(key.GetPath(), u"Software\\Halden");

    // The current user's hive lives under registry/users/<effective uid>/user.db of the prefix.
    const auto file = m_prefix.Path() / "registry" / "users" / std::to_string(geteuid()) / "user.db";
    ExpectRecovered(file, [] {
        Win32::RegistryKey(Win32::HKEY_CURRENT_USER, kFreshKey, true).SetValue(u"After", std::uint32_t{1});
    });
}

// The lambda names each instance after its FaultCase, for example
// Faults/HiveFaultTest.TheHiveReportsTheFaultAndKeepsWhatItAcknowledged/FailedCommit.
INSTANTIATE_TEST_SUITE_P(Faults, HiveFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& fault) { return fault.param.name; });

} // namespace
