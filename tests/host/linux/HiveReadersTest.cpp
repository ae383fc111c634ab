// Other users read the machine hive from the copy its owner publishes: none of
// them can hold a lock its writers need, each sees every write acknowledged
// before its read, and a copy that is behind, damaged or missing is never
// taken for the hive.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "host/linux/SqliteDatabase.h"
#include "support/ChildPipe.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"
#include "support/linux/LockingReader.h"

namespace {

namespace Host = Halden::Qm::System::Host;
using Halden::Qm::Testing::BecomeNobody;
using Halden::Qm::Testing::LockingReader;
using Halden::Qm::Testing::RecordPipe;
using Halden::Qm::Testing::ReportFromChild;
using Halden::Qm::Testing::RunInChild;
using Halden::Qm::Testing::StartChild;
using Halden::Qm::Testing::TestPrefix;
using Halden::Qm::Testing::WaitChild;
using Host::RegistryHive;

bool actsAsOthers() { return geteuid() == 0; }

// A fresh prefix that uid 65534 may enter.
struct OpenPrefix {
    OpenPrefix() { std::filesystem::permissions(prefix.Path(), std::filesystem::perms(0755)); }
    std::filesystem::path Registry() const { return prefix.Path() / "registry"; }
    TestPrefix prefix;
};

void writeNumber(std::uint32_t number) {
    RegistryHive::OpenMachine(true)->SetValue(u"Software\\Halden", u"n", number);
}

// The machine value as uid 65534 reads it: the number, "absent", or the
// failure's kind and message.
std::string readAsNobody() {
    return ReportFromChild([]() -> std::string {
        if (!BecomeNobody()) {
            return "not nobody";
        }
        try {
            const auto value = RegistryHive::OpenMachine(false)->GetValue(u"Software\\Halden", u"n");
            return value ? std::to_string(std::get<std::uint32_t>(*value)) : "absent";
        } catch (const Host::HostError& error) {
            const char* kind = error.Kind() == Host::HostErrorKind::AccessDenied ? "AccessDenied"
                               : error.Kind() == Host::HostErrorKind::Corrupt    ? "Corrupt"
                                                                                 : "Failure";
            return std::string(kind) + ": " + error.what();
        }
    });
}

// The owner's next process that opens the hive for writing.
void ownersNextOpen() {
    EXPECT_EQ(RunInChild([] {
                  RegistryHive::OpenMachine(true);
                  return 0;
              }),
              0);
}

// While another user holds every lock it can take in the registry folder, the
// owner takes the hive's exclusive lock without waiting at all, and writes.
TEST(HiveReaders, AnotherUsersLocksNeverHoldUpTheOwnersWrites) {
    if (!actsAsOthers()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& registry)> make;
    };
    const Case cases[] = {
        {"a hive made now", [](const std::filesystem::path&) { writeNumber(1); }},
        {"a hive from before, readable by all",
         [](const std::filesystem::path& registry) {
             writeNumber(1);
             std::filesystem::permissions(registry / "machine.db", std::filesystem::perms(0644));
             std::filesystem::permissions(registry / "machine.db-journal", std::filesystem::perms(0644));
             std::filesystem::remove(registry / "machine.db-snapshot");
             ownersNextOpen(); // closes it to others and publishes the copy
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenPrefix open;
        const auto registry = open.Registry();
        c.make(registry);
        EXPECT_EQ(std::filesystem::status(registry / "machine.db").permissions(),
                  std::filesystem::perms(0600));
        EXPECT_EQ(std::filesystem::status(registry / "machine.db-journal").permissions(),
                  std::filesystem::perms(0600));

        const LockingReader reader(registry);
        EXPECT_NE(reader.Report().find("machine.db-snapshot held"), std::string::npos) << reader.Report();
        EXPECT_NE(reader.Report().find("machine.db refused: Permission denied"), std::string::npos)
            << reader.Report();
        // No lock wait at all: any lock of the reader's on the hive would fail this.
        auto database = Host::SqliteDatabase::Open(registry / "machine.db", 0);
        EXPECT_NO_THROW(database.Execute("BEGIN EXCLUSIVE; COMMIT;"));
        writeNumber(2);
        EXPECT_EQ(readAsNobody(), "2");
    }
}

// A reader of another user that stays open sees each write the owner has
// returned from, on its very next read.
TEST(HiveReaders, AnotherUsersReaderSeesEachAcknowledgedWriteOnItsNextRead) {
    if (!actsAsOthers()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const OpenPrefix open;
    writeNumber(0);
    RecordPipe<std::uint32_t> written;
    RecordPipe<std::uint32_t> seen;
    ASSERT_TRUE(written.IsOpen() && seen.IsOpen());
    constexpr std::uint32_t kWrites = 25;
    const pid_t reader = StartChild([&] {
        if (!BecomeNobody()) {
            return 10;
        }
        const auto hive = RegistryHive::OpenMachine(false);
        for (std::uint32_t write = 1; write <= kWrites; ++write) {
            if (!written.Receive(std::chrono::milliseconds(-1))) {
                return 11;
            }
            const auto value = hive->GetValue(u"Software\\Halden", u"n");
            seen.Send(value ? std::get<std::uint32_t>(*value) : 0xFFFFFFFF);
        }
        return 0;
    });
    ASSERT_GT(reader, 0);
    for (std::uint32_t write = 1; write <= kWrites; ++write) {
        writeNumber(write);
        written.Send(write);
        EXPECT_EQ(seen.Receive(std::chrono::milliseconds(-1)), std::optional<std::uint32_t>(write));
    }
    EXPECT_EQ(WaitChild(reader), 0);
}

// A host that dies when the copy of a hive is first written: the hive has the
// write, the copy does not.
class DiesBeforeTheCopy final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;
    std::optional<Host::StorageFailure>
    RunStorageOperation(Host::StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<Host::StorageFailure>()>& perform) override {
        if (file.string().ends_with("-snapshot")) {
            ::raise(SIGKILL);
        }
        return Target().RunStorageOperation(operation, file, perform);
    }
};

// A copy that is behind, damaged, missing or not to be trusted is never read
// as the hive: readers get the last published state or an error naming the
// file, and the owner's next open publishes the hive's current state.
TEST(HiveReaders, ACopyBehindDamagedOrMissingIsNeverTakenForTheHive) {
    if (!actsAsOthers()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& registry)> make;
        const char* before; // what the other user reads until the owner's next open
    };
    const Case cases[] = {
        {"a writer killed between its commit and its copy",
         [](const std::filesystem::path&) {
             EXPECT_EQ(RunInChild([] {
                           DiesBeforeTheCopy dying(Host::Environment::Current());
                           const Host::ScopedEnvironment installed(dying);
                           writeNumber(2);
                           return 0;
                       }),
                       128 + SIGKILL);
         },
         "1"}, // the write was never acknowledged
        {"a damaged copy",
         [](const std::filesystem::path& registry) {
             std::fstream copy(registry / "machine.db-snapshot",
                               std::ios::in | std::ios::out | std::ios::binary);
             copy << std::string(4096, 'x');
         },
         "Corrupt"},
        {"a missing copy",
         [](const std::filesystem::path& registry) {
             std::filesystem::remove(registry / "machine.db-snapshot");
         },
         "AccessDenied"},
        {"a copy that others may write",
         [](const std::filesystem::path& registry) {
             std::filesystem::permissions(registry / "machine.db-snapshot", std::filesystem::perms(0666));
         },
         "AccessDenied"},
        {"a copy owned by another user",
         [](const std::filesystem::path& registry) {
             ASSERT_EQ(::chown((registry / "machine.db-snapshot").c_str(), Halden::Qm::Testing::kNobody,
                               Halden::Qm::Testing::kNobody),
                       0);
         },
         "AccessDenied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenPrefix open;
        const auto registry = open.Registry();
        writeNumber(1);
        ASSERT_EQ(readAsNobody(), "1");
        c.make(registry);
        const std::string before = readAsNobody();
        EXPECT_EQ(before.substr(0, before.find(':')), c.before) << before;
        if (before.find(':') != std::string::npos) {
            EXPECT_NE(before.find((registry / "machine.db").string()), std::string::npos) << before;
        }
        ownersNextOpen();
        const auto current = RegistryHive::OpenMachine(false)->GetValue(u"Software\\Halden", u"n");
        ASSERT_TRUE(current.has_value());
        EXPECT_EQ(readAsNobody(), std::to_string(std::get<std::uint32_t>(*current)));
    }
}

// A host whose disk is full for the copy alone.
class NoSpaceForTheCopy final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;
    std::optional<Host::StorageFailure>
    RunStorageOperation(Host::StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<Host::StorageFailure>()>& perform) override {
        if (file.string().ends_with("-snapshot") && operation == Host::StorageOperation::Write) {
            return Host::StorageFailure{Host::HostErrorKind::NoSpace, ENOSPC};
        }
        return Target().RunStorageOperation(operation, file, perform);
    }
};

// A write whose copy cannot be published is not reported done, though the
// hive has it; other users keep reading the last copy, whole, and the next
// write publishes both.
TEST(HiveReaders, AWriteWhoseCopyFailsIsNotReportedDone) {
    if (!actsAsOthers()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const OpenPrefix open;
    writeNumber(1);
    {
        NoSpaceForTheCopy full(Host::Environment::Current());
        const Host::ScopedEnvironment installed(full);
        try {
            writeNumber(2);
            ADD_FAILURE() << "the write was reported done";
        } catch (const Host::HostError& error) {
            EXPECT_EQ(error.Kind(), Host::HostErrorKind::NoSpace) << error.what();
            EXPECT_NE(std::string(error.what()).find((open.Registry() / "machine.db-snapshot").string()),
                      std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(readAsNobody(), "1");
    RegistryHive::OpenMachine(true)->SetValue(u"Software\\Halden", u"other", std::uint32_t{3});
    EXPECT_EQ(readAsNobody(), "2");
    std::size_t leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(open.Registry())) {
        leftovers += entry.path().filename().string().ends_with(".tmp") ? 1 : 0;
    }
    EXPECT_EQ(leftovers, 0U);
}

} // namespace
