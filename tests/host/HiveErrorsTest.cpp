// The hives tell the truth about their files: a hive that cannot be read is an
// error naming its file, never an absent value; symbolic links are refused
// only at the hive and its journal; a registry made by root serves every user.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "System/Exception.h"
#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "host/linux/LinuxEnvironment.h"
#include "host/linux/SqliteHive.h"
#include "support/ChildPipe.h"
#include "support/ChildProcess.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::System;
using Halden::Qm::Testing::BecomeNobody;
using Halden::Qm::Testing::ReportFromChild;
using Halden::Qm::Testing::RunInChild;
using Halden::Qm::Testing::TestPrefix;
using Host::RegistryData;
using StorageFailure = Halden::Qm::System::Host::StorageFailure;
using Host::RegistryHive;
using Win32::HKEY_CURRENT_USER;
using Win32::HKEY_LOCAL_MACHINE;
using Win32::RegistryKey;
using Bytes = std::vector<std::uint8_t>;
using HiveErrorsTest = Halden::Qm::Testing::PrefixTest;

const char* kindName(Host::HostErrorKind kind) {
    switch (kind) {
    case Host::HostErrorKind::AccessDenied:
        return "AccessDenied";
    case Host::HostErrorKind::NotFound:
        return "NotFound";
    case Host::HostErrorKind::NoSpace:
        return "NoSpace";
    case Host::HostErrorKind::IoFailure:
        return "IoFailure";
    case Host::HostErrorKind::Corrupt:
        return "Corrupt";
    case Host::HostErrorKind::Busy:
        return "Busy";
    case Host::HostErrorKind::TimedOut:
        return "TimedOut";
    case Host::HostErrorKind::InvalidArgument:
        return "InvalidArgument";
    }
    return "?";
}

// What body gives: its own answer, or "<kind>: <message>" for a host failure,
// "<exception>: <message>" for a failure at the API.
std::string outcomeOf(const std::function<std::string()>& body) {
    try {
        return body();
    } catch (const Host::HostError& error) {
        return std::string(kindName(error.Kind())) + ": " + error.what();
    } catch (const UnauthorizedAccessException& error) {
        return "UnauthorizedAccessException: " + error.GetMessageW().ToUtf8();
    } catch (const ArgumentException& error) {
        return "ArgumentException: " + error.GetMessageW().ToUtf8();
    } catch (const IO::IOException& error) {
        return "IOException: " + error.GetMessageW().ToUtf8();
    }
}

// Reading Software\x of the machine hive, in the host and through the API.
std::string hiveRead() {
    return outcomeOf(
        [] { return RegistryHive::OpenMachine(false)->GetValue(u"Software", u"x") ? "value" : "absent"; });
}
std::string keyRead() {
    return outcomeOf([] {
        String text;
        return RegistryKey(HKEY_LOCAL_MACHINE, u"Software", false).GetValue(u"x", text) ? "value" : "absent";
    });
}

// Both reads as the unprivileged user, one report per line.
std::string readsAsNobody() {
    return ReportFromChild([] { return BecomeNobody() ? hiveRead() + "\n" + keyRead() : "not nobody"; });
}

// A host that dies at the first write to a hive file itself, when the
// transaction's journal is written and synced: the write is left half-done
// and the journal waits to roll it back.
class DiesMidWrite final : public Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;
    std::optional<StorageFailure>
    RunStorageOperation(Host::StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<StorageFailure>()>& perform) override {
        if (operation == Host::StorageOperation::Write && !file.string().ends_with("-journal")) {
            ::raise(SIGKILL);
        }
        return Target().RunStorageOperation(operation, file, perform);
    }
};

// An administrator's write of the machine hive, killed halfway.
int interruptMachineWrite() {
    return RunInChild([] {
        DiesMidWrite dying(Host::Environment::Current());
        const Host::ScopedEnvironment installed(dying);
        RegistryHive::OpenMachine(true)->SetValue(u"Software", u"Half", Bytes(50'000, 0x5A));
        return 0;
    });
}

void writeMachineValue() { RegistryHive::OpenMachine(true)->SetValue(u"Software", u"x", std::uint32_t{1}); }

// The machine hive as a version of the library before published copies left
// it: readable by all, read by everyone directly.
void readableHiveWithoutCopy(const std::filesystem::path& registry) {
    std::filesystem::permissions(registry / "machine.db", std::filesystem::perms(0644));
    if (std::filesystem::exists(registry / "machine.db-journal")) {
        std::filesystem::permissions(registry / "machine.db-journal", std::filesystem::perms(0644));
    }
    std::filesystem::remove(registry / "machine.db-snapshot");
}

// Each case on a fresh prefix that the unprivileged user may enter; the
// expected reports begin with these texts, and every failure names the hive.
TEST(HiveErrors, AMachineHiveThatCannotBeReadIsAnErrorNotAnAbsence) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& registry)> make;
        const char* hive; // the host's report
        const char* key;  // the API's report
        const char* why;  // a word of the message that tells what is wrong
    };
    const auto mode = [](const std::filesystem::path& path, unsigned bits) {
        std::filesystem::permissions(path, std::filesystem::perms(bits));
    };
    const Case cases[] = {
        {"no hive yet",
         [](const std::filesystem::path& registry) { std::filesystem::create_directory(registry); }, "absent",
         "absent", nullptr},
        {"a written hive", [](const std::filesystem::path&) { writeMachineValue(); }, "value", "value",
         nullptr},
        {"registry closed to others",
         [&](const std::filesystem::path& registry) {
             writeMachineValue();
             mode(registry, 0700);
         },
         "AccessDenied", "UnauthorizedAccessException", "Permission denied"},
        {"hive closed to others and its copy gone",
         [&](const std::filesystem::path& registry) {
             writeMachineValue();
             mode(registry / "machine.db", 0600);
             std::filesystem::remove(registry / "machine.db-snapshot");
         },
         "AccessDenied", "UnauthorizedAccessException", "Permission denied"},
        {"interrupted write, read from the copy",
         [](const std::filesystem::path&) {
             writeMachineValue();
             EXPECT_EQ(interruptMachineWrite(), 128 + SIGKILL);
         },
         "value", "value", nullptr},
        {"interrupted write of a hive readable by all",
         [&](const std::filesystem::path& registry) {
             writeMachineValue();
             EXPECT_EQ(interruptMachineWrite(), 128 + SIGKILL);
             readableHiveWithoutCopy(registry);
         },
         "IoFailure", "IOException", "recovery"},
        {"a directory at the hive",
         [](const std::filesystem::path& registry) {
             std::filesystem::create_directories(registry / "machine.db");
         },
         "IoFailure", "IOException", "directory"},
        {"a symbolic link at the hive",
         [](const std::filesystem::path& registry) {
             writeMachineValue();
             std::filesystem::rename(registry / "machine.db", registry / "elsewhere.db");
             std::filesystem::create_symlink("elsewhere.db", registry / "machine.db");
         },
         "IoFailure", "IOException", "symbolic link"},
        {"a file at the registry directory",
         [](const std::filesystem::path& registry) { std::ofstream(registry) << "not a directory"; },
         "IoFailure", "IOException", "not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestPrefix prefix;
        std::filesystem::permissions(prefix.Path(), std::filesystem::perms(0755));
        const auto registry = prefix.Path() / "registry";
        c.make(registry);
        const std::string report = readsAsNobody();
        const auto newline = report.find('\n');
        ASSERT_NE(newline, std::string::npos) << report;
        const std::string hive = report.substr(0, newline);
        const std::string key = report.substr(newline + 1);
        EXPECT_EQ(hive.substr(0, hive.find(':')), c.hive) << hive;
        EXPECT_EQ(key.substr(0, key.find(':')), c.key) << key;
        if (c.why != nullptr) {
            const std::string file = (registry / "machine.db").string();
            for (const std::string& text : {hive, key}) {
                EXPECT_NE(text.find(file), std::string::npos) << text;
                EXPECT_NE(text.find(c.why), std::string::npos) << text;
            }
        }
    }
}

// The journal of a killed write is rolled back by the next process that may
// write the hive; until then readers get an error, after it the old state.
TEST_F(HiveErrorsTest, AnInterruptedWriteWaitsForAWriterAndLosesNothingBefore) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    writeMachineValue();
    ASSERT_EQ(interruptMachineWrite(), 128 + SIGKILL);
    const auto journal = RegistryHive::MachineHiveFile().string() + "-journal";
    ASSERT_GT(std::filesystem::file_size(journal), 0U) << "the killed write left no journal to roll back";
    // Other users read the copy published with the last acknowledged write;
    // readers of the hive itself wait for a process that may write it.
    EXPECT_EQ(readsAsNobody(), "value\nvalue");
    readableHiveWithoutCopy(m_prefix.Path() / "registry");
    EXPECT_EQ(readsAsNobody().substr(0, 9), "IoFailure");

    // The administrator's next use rolls the half write back.
    EXPECT_EQ(RegistryHive::OpenMachine(true)->GetValue(u"software", u"X"), RegistryData(std::uint32_t{1}));
    EXPECT_FALSE(RegistryHive::OpenMachine(false)->GetValue(u"Software", u"Half").has_value());
    EXPECT_EQ(Host::SqliteHive(RegistryHive::MachineHiveFile(), false).CheckIntegrity(), u"ok");
    EXPECT_EQ(readsAsNobody(), "value\nvalue");
}

// A home reached through a symbolic link: the prefix is resolved once, and both
// hives work below it.
TEST_F(HiveErrorsTest, APrefixReachedThroughASymbolicLinkWorks) {
    const auto real = m_prefix.Path() / "real";
    std::filesystem::create_directories(real / "home");
    std::filesystem::create_directory_symlink(real, m_prefix.Path() / "link");
    Host::LinuxEnvironment environment(m_prefix.Path() / "link" / "home" / "standard");
    const Host::ScopedEnvironment installed(environment);
    EXPECT_EQ(environment.Prefix(), real / "home" / "standard");

    for (const auto root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        RegistryKey(root, u"Software\\Halden", true).SetValue(u"Through", String(u"a link"));
        String text;
        EXPECT_TRUE(RegistryKey(root, u"software\\halden", false).GetValue(u"through", text));
        EXPECT_EQ(text, u"a link");
    }
    const auto registry = real / "home" / "standard" / "registry";
    for (const auto& file :
         {registry / "machine.db", registry / "users" / std::to_string(geteuid()) / "user.db"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << file;
        EXPECT_EQ(Host::SqliteHive(file, false).CheckIntegrity(), u"ok");
    }
}

// A link at a hive or at its journal is refused with an error naming it, and
// nothing is written where it points.
TEST(HiveErrors, ALinkAtAHiveOrItsJournalIsRefused) {
    struct Case {
        const char* name;
        Win32::HKEY root;
        const char* link; // below registry/
    };
    const std::string own = "users/" + std::to_string(geteuid());
    const Case cases[] = {
        {"machine hive", HKEY_LOCAL_MACHINE, "machine.db"},
        {"machine journal", HKEY_LOCAL_MACHINE, "machine.db-journal"},
        {"user hive", HKEY_CURRENT_USER, "user.db"},
        {"user journal", HKEY_CURRENT_USER, "user.db-journal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestPrefix prefix;
        const bool user = c.root == HKEY_CURRENT_USER;
        const auto directory = prefix.Path() / "registry" / (user ? own : std::string());
        std::filesystem::create_directories(directory);
        std::filesystem::permissions(directory, std::filesystem::perms(user ? 0700 : 0755));
        // The link points at a sound hive, or at a plain file for a journal,
        // which must both stay as they are.
        std::filesystem::path pointedAt = prefix.Path() / "elsewhere";
        if (std::string(c.link).ends_with("-journal")) {
            std::ofstream(pointedAt) << "not a journal";
        } else {
            pointedAt += ".db";
            RegistryHive::OpenFile(pointedAt, true)->SetValue(u"Software", u"kept", std::uint32_t{7});
        }
        const auto before = std::filesystem::last_write_time(pointedAt);
        const auto size = std::filesystem::file_size(pointedAt);
        const auto link = directory / c.link;
        std::filesystem::create_symlink(pointedAt, link);

        const std::string written = outcomeOf([&] {
            RegistryKey(c.root, u"Software", true).SetValue(u"x", std::uint32_t{1});
            return "written";
        });
        EXPECT_EQ(written.substr(0, written.find(':')), "IOException") << written;
        EXPECT_NE(written.find(link.string()), std::string::npos) << written;
        EXPECT_NE(written.find("symbolic link"), std::string::npos) << written;
        EXPECT_EQ(std::filesystem::last_write_time(pointedAt), before);
        EXPECT_EQ(std::filesystem::file_size(pointedAt), size);
        EXPECT_EQ(std::filesystem::symlink_status(link).type(), std::filesystem::file_type::symlink);
    }
}

// Root makes only the machine hive; every other user then has a working
// HKEY_CURRENT_USER of their own.
TEST_F(HiveErrorsTest, ARegistryMadeByRootServesEveryUsersOwnHive) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    std::filesystem::permissions(m_prefix.Path(), std::filesystem::perms(0755));
    RegistryKey(HKEY_LOCAL_MACHINE, u"Software\\Halden", true).SetValue(u"Folder", String(u"C:\\Video"));
    const auto users = m_prefix.Path() / "registry" / "users";
    EXPECT_EQ(std::filesystem::status(users).permissions(), std::filesystem::perms(01777));

    const std::string report = ReportFromChild([] {
        if (!BecomeNobody()) {
            return std::string("not nobody");
        }
        return outcomeOf([] {
            RegistryKey(HKEY_CURRENT_USER, u"Software\\Halden", true).SetValue(u"Mine", String(u"nobody"));
            String mine;
            String folder;
            RegistryKey(HKEY_CURRENT_USER, u"Software\\Halden", false).GetValue(u"Mine", mine);
            RegistryKey(HKEY_LOCAL_MACHINE, u"Software\\Halden", false).GetValue(u"Folder", folder);
            return mine.ToUtf8() + " " + folder.ToUtf8();
        });
    });
    EXPECT_EQ(report, "nobody C:\\Video");
    struct stat info {};
    ASSERT_EQ(::stat((users / "65534" / "user.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, Halden::Qm::Testing::kNobody);
}

} // namespace
