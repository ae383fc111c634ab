/*
 * Checks, as root acting as other users, that LinuxEnvironment refuses to serve a prefix in
 * certain cases: when the prefix, a folder above it, its dosdevices drive map or its machine.toml
 * pins is owned by another user, may be written by others, or (for the map and pins) is a symbolic
 * link. The refusal must name that path. Each case builds a fresh tree under a TestPrefix base,
 * then serves one path as one uid through ReportFromChild, whose returned string is the outcome. A
 * second test checks that a refused prefix creates nothing. A third checks which relative
 * variables name the prefix.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/linux/LinuxEnvironment.h"
#include "support/ChildPipe.h"
#include "support/TestPrefix.h"

// Another user must not choose the machine a process serves: a prefix, its
// drive map or its pins that someone else owns or may write are refused,
// naming the path, by root and by everyone else.

namespace {

namespace fs = std::filesystem;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::LinuxEnvironment;
using Halden::Qm::System::Host::ScopedEnvironment;
using Halden::Qm::Testing::ReportFromChild;
using Halden::Qm::Testing::TestPrefix;

constexpr uid_t kCaller = 61201; // a limited user running the library
constexpr uid_t kOther = 61202;  // another local user

// Supplementary groups go first, then the gid, then the uid, since once the uid is no longer root
// the first two calls would fail. The uid number doubles as the gid, and the && chain stops at the
// first failing call.
bool become(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// Parents made by create_directories keep root and the default mode; only path itself gets mode
// and owner, with owner also used as its group. A failed ASSERT returns from this helper only, so
// the test goes on.
void folder(const fs::path& path, mode_t mode, uid_t owner = 0) {
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
}

void file(const fs::path& path, const std::string& text, mode_t mode, uid_t owner = 0) {
    // The temporary stream writes and closes within this statement, before chmod; its creation
    // mode follows the umask, hence the explicit chmod.
    std::ofstream(path) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
}

// What a process of user finds on the prefix: "used", or the error.
std::string serve(const fs::path& prefix, uid_t user) {
    // User 0 stays root, and any other uid is taken on first. The three calls touch the prefix,
    // its drive map and its pins in turn, and the first HostError thrown ends the child with its
    // message as the outcome.
    return ReportFromChild([&] {
        if (user != 0 && !become(user)) {
            return std::string("cannot become uid ") + std::to_string(user);
        }
        try {
            LinuxEnvironment environment(prefix);
            const ScopedEnvironment installed(environment);
            environment.Prefix();
            environment.Drives().LogicalDrives();
            environment.MachineConfiguration();
            return std::string("used");
        } catch (const HostError& error) {
            return std::string(error.what());
        }
    });
}

struct Case {
    const char* name;
    std::function<void(const fs::path& base)> arrange; // makes base/m, the prefix served, and more
    const char* served;                                // the prefix, below base
    // Uid the child runs as; 0 keeps root.
    uid_t user;
    const char* refused; // the path named, below base; null when the prefix is used
    // Text that must appear in the refusal; empty when the prefix is used.
    const char* why;
};

TEST(PrefixTrust, OnlyRootsOrTheCallersOwnClosedFoldersAndPinsAreUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as other users";
    }
    // The cases below keep c_str() pointers into this string, which stays alive until every case
    // has run.
    const std::string other = "owned by uid " + std::to_string(kOther);
    const Case cases[] = {
        {"root's prefix", [](const fs::path& b) { folder(b / "m", 0755); }, "m", 0, nullptr, ""},
        {"root's prefix, another user", [](const fs::path& b) { folder(b / "m", 0755); }, "m", kCaller,
         nullptr, ""},
        {"the caller's own prefix", [](const fs::path& b) { folder(b / "m", 0700, kCaller); }, "m", kCaller,
         nullptr, ""},
        {"another user's prefix, root", [](const fs::path& b) { folder(b / "m", 0755, kOther); }, "m", 0, "m",
         other.c_str()},
        {"another user's prefix", [](const fs::path& b) { folder(b / "m", 0755, kOther); }, "m", kCaller, "m",
         other.c_str()},
        {"a group-writable prefix", [](const fs::path& b) { folder(b / "m", 0775); }, "m", 0, "m",
         "may be written by others (mode 0775)"},
        {"a shared sticky prefix", [](const fs::path& b) { folder(b / "m", 01777); }, "m", 0, "m",
         "may be written by others (mode 1777)"},
        {"inside another user's folder",
         [](const fs::path& b) {
             // The prefix m itself is root's, yet the refusal names home, the ancestor owned by
             // kOther.
             folder(b / "home", 0755, kOther);
             folder(b / "home" / "m", 0755);
         },
         "home/m", 0, "home", other.c_str()},
        {"inside a folder others may write",
         [](const fs::path& b) {
             // A world-writable ancestor is refused, and its mode is quoted in the message.
             folder(b / "open", 0777);
             folder(b / "open" / "m", 0755);
         },
         "open/m", 0, "open", "may be written by others (mode 0777)"},
        {"inside a sticky shared folder",
         [](const fs::path& b) {
             // A sticky shared parent is accepted, while a sticky prefix itself (the 01777 case
             // above) is refused.
             folder(b / "tmp", 01777);
             folder(b / "tmp" / "m", 0755);
         },
         "tmp/m", 0, nullptr, ""},
        {"made inside another user's folder", [](const fs::path& b) { folder(b / "home", 0755, kOther); },
         "home/new", 0, "home", other.c_str()},
        {"reached through a link",
         [](const fs::path& b) {
             folder(b / "real", 0755);
             // A link that leads to a root-owned folder is followed and the prefix used, unlike
             // the links to the map or pins further down.
             fs::create_directory_symlink(b / "real", b / "m");
         },
         "m", 0, nullptr, ""},
        {"a drive map of root's",
         [](const fs::path& b) {
             folder(b / "m" / "dosdevices", 0755);
             folder(b / "disk", 0755);
             // A drive letter inside a trusted dosdevices may itself be a link to a root-owned
             // folder.
             fs::create_directory_symlink(b / "disk", b / "m" / "dosdevices" / "d:");
         },
         "m", 0, nullptr, ""},
        {"a drive map of another user's",
         [](const fs::path& b) {
             folder(b / "m", 0755);
             folder(b / "m" / "dosdevices", 0755, kOther);
         },
         "m", 0, "m/dosdevices", other.c_str()},
        {"a drive map others may write",
         [](const fs::path& b) {
             folder(b / "m", 0755);
             folder(b / "m" / "dosdevices", 0777);
         },
         "m", kCaller, "m/dosdevices", "may be written by others (mode 0777)"},
        {"a drive map that is a link",
         [](const fs::path& b) {
             folder(b / "m", 0755);
             folder(b / "map", 0755);
             // Here the dosdevices entry itself is the link, which is refused.
             fs::create_directory_symlink(b / "map", b / "m" / "dosdevices");
         },
         "m", 0, "m/dosdevices", "symbolic link"},
        {"pins of root's",
         [](const fs::path& b) {
             folder(b / "m", 0755);
             file(b / "m" / "machine.toml", "[token]\nelevated = true\n", 0644);
         },
         "m", kCaller, nullptr, ""},
        {"pins of the caller's own",
         [](const fs::path& b) {
             folder(b / "m", 0755);
             file(b / "m" / "machine.toml", "[token]\nelevated = true\n", 0600, kCaller);
         },
         "m", kCaller, nullptr, ""},
        {"pins of another user's",
         [](const fs::path& b) {
             folder(b / "m", 0755);
             file(b / "m" / "machine.toml", "[drives.d]\npath = \"/home\"\n", 0644, kOther);
         },
         "m", 0, "m/machine.toml", other.c_str()},
        {"pins everyone may write",
         [](const fs::path& b) {
             folder(b / "m", 0755);
             file(b / "m" / "machine.toml", "", 0666);
         },
         "m", 0, "m/machine.toml", "may be written by others (mode 0666)"},
        {"pins the group may write",
         [](const fs::path& b) {
             folder(b / "m", 0755);
             // The group write bit alone (0664) is enough to refuse.
             file(b / "m" / "machine.toml", "", 0664);
         },
         "m", kCaller, "m/machine.toml", "may be written by others (mode 0664)"},
        {"pins through a link",
         [](const fs::path& b) {
             folder(b / "m", 0755);
             file(b / "pins.toml", "", 0644);
             // The pins file is a link to a root-owned, 0644 file, and is still refused.
             fs::create_symlink(b / "pins.toml", b / "m" / "machine.toml");
         },
         "m", 0, "m/machine.toml", "symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh base for every case, so no case sees another's tree.
        TestPrefix base;
        // Mode 0755 lets a child running as kCaller traverse base, and base itself is neither
        // another user's nor writable by others.
        fs::permissions(base.Path(), fs::perms(0755));
        c.arrange(base.Path());
        const std::string outcome = serve(base.Path() / c.served, c.user);
        if (c.refused == nullptr) {
            EXPECT_EQ(outcome, "used");
            continue;
        }
        // The named path must be followed by ':' or a space. For example, a message about
        // base/m/dosdevices has '/' after base/m and so does not count as naming base/m.
        const std::string named = (base.Path() / c.refused).string();
        EXPECT_TRUE(outcome.find(named + ":") != std::string::npos ||
                    outcome.find(named + " ") != std::string::npos)
            << outcome;
        EXPECT_NE(outcome.find(c.why), std::string::npos) << outcome;
    }
}

// A prefix to be made in another user's folder is not made there.
TEST(PrefixTrust, NothingIsMadeInAFolderThatIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as other users";
    }
    TestPrefix base;
    fs::permissions(base.Path(), fs::perms(0755));
    folder(base.Path() / "home", 0755, kOther);
    // The prefix would sit two levels below home, which kOther owns.
    EXPECT_NE(serve(base.Path() / "home" / "share" / "m", 0), "used");
    // share must not have been created on the way to refusing.
    EXPECT_FALSE(fs::exists(base.Path() / "home" / "share"));
}

// The prefix the process environment names: a relative STANDARD_PREFIX is an
// error; a relative XDG_DATA_HOME or HOME is ignored, as the base directory
// rules ask.
TEST(PrefixTrust, RelativeNamesOfThePrefixAreNotUsed) {
    TestPrefix base;
    // In a child, the working directory is base, so any folder made from a relative name would
    // appear inside base and be seen by the checks below. An empty value unsets the variable
    // instead of setting it.
    const auto prefixOf = [&](const std::vector<std::pair<const char*, std::string>>& variables) {
        return ReportFromChild([&] {
            if (::chdir(base.Path().c_str()) != 0) {
                return std::string("no chdir");
            }
            for (const auto& [name, value] : variables) {
                if (value.empty()) {
                    ::unsetenv(name);
                } else {
                    ::setenv(name, value.c_str(), 1);
                }
            }
            try {
                // Built with no path, the environment takes its prefix from the variables set
                // above.
                LinuxEnvironment environment;
                return environment.Prefix().string();
            } catch (const HostError& error) {
                return std::string(error.what());
            }
        });
    };
    const std::string refused = prefixOf({{"STANDARD_PREFIX", "relative/machine"}});
    EXPECT_NE(refused.find("STANDARD_PREFIX must be an absolute path"), std::string::npos) << refused;
    EXPECT_FALSE(fs::exists(base.Path() / "relative"));
#ifndef STANDARD_DEFAULT_PREFIX
    const fs::path home = base.Path() / "home";
    fs::create_directories(home);
    // The relative "data" is passed over and the prefix falls back to
    // HOME/.local/share/halden-standard.
    EXPECT_EQ(prefixOf({{"STANDARD_PREFIX", ""}, {"XDG_DATA_HOME", "data"}, {"HOME", home.string()}}),
              (home / ".local" / "share" / "halden-standard").string());
    EXPECT_FALSE(fs::exists(base.Path() / "data"));
#endif
}

} // namespace
