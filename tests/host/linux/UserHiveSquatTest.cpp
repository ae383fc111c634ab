#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "host/linux/LinuxEnvironment.h"
#include "support/ChildPipe.h"
#include "support/TestPrefix.h"

// In a machine-wide prefix every user adds his hive to one shared folder.
// Whatever another user plants at someone's name there (a file, a folder, a
// FIFO, a link to his own folder) breaks no one's HKEY_CURRENT_USER.

namespace {

namespace fs = std::filesystem;
using Halden::Qm::System::Host::Environment;
using Halden::Qm::System::Host::HiveName;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::LinuxEnvironment;
using Halden::Qm::System::Host::RegistryData;
using Halden::Qm::System::Host::RegistryHive;
using Halden::Qm::System::Host::ScopedEnvironment;
using Halden::Qm::Testing::ReportFromChild;
using Halden::Qm::Testing::TestPrefix;

constexpr uid_t kPlanter = 61301;
constexpr uid_t kVictim = 61302;

bool become(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// In a child, as user with the data folder given (none: HOME names a folder
// that does not exist): writes text to the user's hive when given, then reads
// it back through a fresh environment. The text read, or the error.
std::string useHive(const fs::path& prefix, uid_t user, const fs::path& dataHome, const std::string& text) {
    return ReportFromChild([&] {
        if (user != 0 && !become(user)) {
            return std::string("cannot become uid ") + std::to_string(user);
        }
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("HOME", "/nonexistent", 1);
        if (!dataHome.empty()) {
            ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        }
        try {
            if (!text.empty()) {
                LinuxEnvironment environment(prefix);
                const ScopedEnvironment installed(environment);
                RegistryHive::OpenUser()->SetValue(u"Software\\Halden", u"Mine",
                                                   std::u16string(text.begin(), text.end()));
            }
            LinuxEnvironment environment(prefix);
            const ScopedEnvironment installed(environment);
            const auto value =
                environment.OpenHive(HiveName::User, false)->GetValue(u"Software\\Halden", u"Mine");
            if (!value) {
                return std::string("nothing");
            }
            const auto& read = std::get<std::u16string>(*value);
            return std::string(read.begin(), read.end());
        } catch (const HostError& error) {
            return std::string(error.what());
        }
    });
}

struct Plant {
    const char* kind;
    std::function<void(const fs::path& at, const fs::path& planterFolder)> plant;
};

const Plant kPlants[] = {
    {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; }},
    {"a folder with a hive in it",
     [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         std::ofstream(at / "user.db") << "planted";
         fs::permissions(at, fs::perms(0777));
     }},
    {"a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0666); }},
    {"a link to the planter's folder",
     [](const fs::path& at, const fs::path& planterFolder) {
         fs::create_directory_symlink(planterFolder, at);
     }},
};

// A shared prefix as the packages make it: root's, with root's registry and
// its users folder open to all.
void makeSharedPrefix(const TestPrefix& prefix) {
    fs::permissions(prefix.Path(), fs::perms(0755));
    RegistryHive::OpenMachine(true)->SetValue(u"Software\\Halden", u"Folder", std::u16string(u"C:\\Video"));
    ASSERT_EQ(fs::status(prefix.Path() / "registry" / "users").permissions(), fs::perms(01777));
}

// As the planter: plants at users/<victim>, next to a folder of his own.
void plantAs(const TestPrefix& prefix, const Plant& plant, uid_t victim) {
    const fs::path planterFolder = prefix.Path() / "planter";
    fs::create_directory(planterFolder);
    ASSERT_EQ(::chown(planterFolder.c_str(), kPlanter, kPlanter), 0);
    const std::string planted = ReportFromChild([&] {
        if (!become(kPlanter)) {
            return std::string("cannot become the planter");
        }
        plant.plant(prefix.Path() / "registry" / "users" / std::to_string(victim), planterFolder);
        return std::string("planted");
    });
    ASSERT_EQ(planted, "planted");
}

// A data folder that only the user may write.
fs::path dataHomeOf(const TestPrefix& prefix, uid_t user) {
    const fs::path home = prefix.Path() / ("home-" + std::to_string(user));
    fs::create_directories(home);
    fs::permissions(home, fs::perms(0700));
    EXPECT_EQ(::chown(home.c_str(), user, user), 0);
    return home / ".local" / "share";
}

TEST(UserHiveSquat, WhatAnotherUserPlantsAtAUsersNameBreaksNotHisHive) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as other users";
    }
    for (const auto& plant : kPlants) {
        SCOPED_TRACE(plant.kind);
        TestPrefix prefix;
        makeSharedPrefix(prefix);
        plantAs(prefix, plant, kVictim);
        const fs::path dataHome = dataHomeOf(prefix, kVictim);
        EXPECT_EQ(useHive(prefix.Path(), kVictim, dataHome, "victim"), "victim");
        EXPECT_EQ(useHive(prefix.Path(), kVictim, dataHome, ""), "victim") << "another process of his";
        struct stat info {};
        EXPECT_EQ(::lstat((prefix.Path() / "registry" / "users" / std::to_string(kVictim)).c_str(), &info),
                  0);
        EXPECT_EQ(info.st_uid, kPlanter) << "the planted entry is not the hive";
        ASSERT_TRUE(fs::is_directory(dataHome / "halden-standard-hives"));
        for (const auto& machine : fs::directory_iterator(dataHome / "halden-standard-hives")) {
            ASSERT_EQ(::stat((machine.path() / "user.db").c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, kVictim);
            EXPECT_EQ(info.st_mode & 07777, 0600U);
        }
    }
}

TEST(UserHiveSquat, RootsHiveCannotBeSquatted) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as other users";
    }
    for (const auto& plant : kPlants) {
        SCOPED_TRACE(plant.kind);
        TestPrefix prefix;
        makeSharedPrefix(prefix);
        plantAs(prefix, plant, 0);
        EXPECT_EQ(useHive(prefix.Path(), 0, {}, ""), "nothing") << "a reader";
        EXPECT_EQ(useHive(prefix.Path(), 0, {}, "root"), "root");
        const fs::path own = prefix.Path() / "registry" / "users" / "0";
        struct stat info {};
        ASSERT_EQ(::lstat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, 0U);
        EXPECT_EQ(info.st_mode & 07777, 0700U);
        EXPECT_TRUE(fs::is_empty(prefix.Path() / "planter")) << "nothing went through the planted link";
    }
}

// A user without a home of his own still has a hive (in the shared folder);
// once it is there it stays his, also when he has a data folder later.
TEST(UserHiveSquat, AUserWithoutAHomeHasAHive) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as other users";
    }
    TestPrefix prefix;
    makeSharedPrefix(prefix);
    EXPECT_EQ(useHive(prefix.Path(), kVictim, {}, "homeless"), "homeless");
    const fs::path hive = prefix.Path() / "registry" / "users" / std::to_string(kVictim) / "user.db";
    struct stat info {};
    ASSERT_EQ(::stat(hive.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kVictim);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_EQ(useHive(prefix.Path(), kVictim, dataHomeOf(prefix, kVictim), ""), "homeless");
}

// A user without a data folder whose name in the shared folder another user
// took first keeps his hive beside it, under a name of his own, and finds it
// again; a folder the planter made under such a name is not his.
TEST(UserHiveSquat, AUserWithoutAHomeCannotBeSquattedEither) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as other users";
    }
    for (const auto& plant : kPlants) {
        SCOPED_TRACE(plant.kind);
        TestPrefix prefix;
        makeSharedPrefix(prefix);
        plantAs(prefix, plant, kVictim);
        const Plant decoy{"a folder under a name beside his", [](const fs::path& at, const fs::path&) {
                              const fs::path beside = at.string() + ".0";
                              fs::create_directory(beside);
                              fs::permissions(beside, fs::perms(0700));
                          }};
        plantAs(prefix, decoy, kVictim);
        EXPECT_EQ(useHive(prefix.Path(), kVictim, {}, ""), "nothing") << "a reader";
        EXPECT_EQ(useHive(prefix.Path(), kVictim, {}, "homeless"), "homeless");
        EXPECT_EQ(useHive(prefix.Path(), kVictim, {}, ""), "homeless") << "another process of his";
        int own = 0;
        for (const auto& entry : fs::directory_iterator(prefix.Path() / "registry" / "users")) {
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) == 0 && info.st_uid == kVictim) {
                ++own;
                EXPECT_TRUE(S_ISDIR(info.st_mode));
                EXPECT_EQ(info.st_mode & 07777, 0700U);
                EXPECT_TRUE(fs::exists(entry.path() / "user.db"));
            }
        }
        EXPECT_EQ(own, 1) << "one folder of his own";
    }
}

} // namespace
