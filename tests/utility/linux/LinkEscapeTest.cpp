#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "System/Exception.h"
#include "System/IO/DirectoryInfo.h"
#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/SecurityService.h"
#include "support/ChildProcess.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"
#include "utility/FolderPreparation.h"

// A member of the Users group (a real uid 65534 process) turns folders that the
// suite opened to the group into symbolic links to a root-owned folder outside
// the drive, before and while root prepares, grants and records there. The
// outside folder must keep its access list and gain nothing.

namespace {

namespace fs = std::filesystem;
namespace Host = Halden::Qm::System::Host;
using Halden::Qm::System::String;
using Halden::Qm::System::Win32::HKEY_LOCAL_MACHINE;
using Halden::Qm::System::Win32::RegistryKey;
using Halden::Qm::Testing::BecomeNobodyInUsers;
using Halden::Qm::Testing::RunInChild;
using Halden::Qm::Testing::RunProcess;
using Halden::Qm::Testing::StartChild;
using Halden::Qm::Testing::WaitChild;

const String kSystemKey(u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System");

// Whether the file has an access list of either kind beyond its mode.
bool hasAccessList(const fs::path& path) {
    return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0 ||
           ::getxattr(path.c_str(), "system.posix_acl_default", nullptr, 0) > 0;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// C: an internal fixed NTFS disk inside the prefix, the recording folders on it,
// and a root-owned folder outside every drive.
class LinkEscape : public Halden::Qm::Testing::PrefixTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to run a limited user's process against root's work";
        }
        // The limited user reaches the prefix.
        ::chmod(m_prefix.Path().c_str(), 0755);
        fs::create_directories(Drive());
        ::chmod((m_prefix.Path() / "disks").c_str(), 0755);
        m_prefix.WriteFile("machine.toml",
                           "[drives.c]\npath = \"" + Drive().string() +
                               "\"\ntype = \"fixed\"\nbus = \"sata\"\nfilesystem = \"NTFS\"\n");
        fs::create_directories(Outside());
        ::chmod(Outside().c_str(), 0755);
        RegistryKey key(HKEY_LOCAL_MACHINE, kSystemKey, true);
        key.SetValue(String(u"RecordingFolder"), String(u"C:\\Lumen\\Recordings"));
        key.SetValue(String(u"TemporaryRecordingFolder"), String(u"C:\\Lumen\\Recordings\\Temp"));
        key.SetValue(String(u"FirstBoot"), std::uint32_t{1});
    }

    void TearDown() override {
        if (!HasFatalFailure() && !IsSkipped()) {
            EXPECT_FALSE(hasAccessList(Outside())) << "the outside folder was granted";
            EXPECT_TRUE(namesIn(Outside()).empty()) << "the outside folder gained a file";
        }
    }

    fs::path Drive() const { return m_prefix.Path() / "disks" / "c"; }
    fs::path Outside() const { return m_prefix.Path() / "outside"; }
    fs::path Temp() const { return Drive() / "Lumen" / "Recordings" / "Temp"; }

    // Root prepares both folders; the Users group gets full control of each.
    void PrepareAsRoot() {
        for (const char* kind : {"recording", "temporary-recording"}) {
            const auto result = RunProcess(STANDARD_COMMAND, {"folder", kind, "--create"});
            ASSERT_EQ(result.exitCode, 0) << kind << ": " << result.err;
        }
        ASSERT_TRUE(hasAccessList(Temp()));
    }

    // As a limited member of Users: the folder moved aside and a link to the
    // outside folder put in its place.
    int SwapForLink(const fs::path& folder, const fs::path& target) {
        return RunInChild([&] {
            if (!BecomeNobodyInUsers()) {
                return 90;
            }
            std::error_code error;
            fs::rename(folder, fs::path(folder).concat(".old"), error);
            if (error) {
                return 91;
            }
            fs::create_directory_symlink(target, folder, error);
            return error ? 92 : 0;
        });
    }
};

TEST_F(LinkEscape, ALinkedFolderIsNeitherPreparedNorGranted) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        bool relativeLink;
    };
    const Case cases[] = {
        {"prepare, absolute link", {"folder", "temporary-recording", "--create"}, false},
        {"prepare, relative link", {"folder", "temporary-recording", "--create"}, true},
        {"grant, absolute link", {"grant-users", "C:\\Lumen\\Recordings\\Temp"}, false},
        {"grant, relative link", {"grant-users", "C:\\Lumen\\Recordings\\Temp"}, true},
        {"make inside, relative link", {"ensure-internal", "C:\\Lumen\\Recordings\\Temp\\New"}, true},
    };
    PrepareAsRoot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Temp());
        fs::remove_all(fs::path(Temp()).concat(".old"));
        fs::create_directory(Temp());
        Host::Environment::Current().Security().GrantFullControl(Temp(), "users");
        const fs::path target = c.relativeLink ? fs::path("../../../../outside") : Outside();
        ASSERT_EQ(SwapForLink(Temp(), target), 0);
        ASSERT_TRUE(fs::is_directory(Temp())) << "the link does not lead to the outside folder";
        const auto result = RunProcess(STANDARD_COMMAND, c.command);
        EXPECT_NE(result.exitCode, 0) << result.out;
        EXPECT_FALSE(hasAccessList(Outside()));
        EXPECT_TRUE(namesIn(Outside()).empty());
    }
}

// A link that stays on the drive still names another folder than the one
// asked for: the grant is refused, as for any link on the way.
TEST_F(LinkEscape, ALinkThatStaysOnTheDriveIsNotGranted) {
    PrepareAsRoot();
    fs::create_directories(Drive() / "Elsewhere");
    ASSERT_EQ(SwapForLink(Temp(), "../../Elsewhere"), 0);
    const auto result = RunProcess(STANDARD_COMMAND, {"grant-users", "C:\\Lumen\\Recordings\\Temp"});
    EXPECT_NE(result.exitCode, 0) << result.out;
    EXPECT_FALSE(hasAccessList(Drive() / "Elsewhere"));
}

// A member of Users puts a relative link that ends exactly on the drive's root
// into a folder it may write; root's grant, preparation and folder making
// through that name never open the drive's root.
TEST_F(LinkEscape, ARelativeLinkOntoTheDrivesRootIsNeverGranted) {
    PrepareAsRoot();
    const fs::path shared = Drive() / "shared";
    fs::create_directory(shared);
    Host::Environment::Current().Security().GrantFullControl(shared, "users");
    auto result = RunProcess(STANDARD_COMMAND, {"folder", "common-app-data", "--create"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path appData = Drive() / "ProgramData" / "Halden Corporation" / "Lumen Entertainment" / "1.0";
    ASSERT_TRUE(hasAccessList(appData));
    const std::string appDataLink = "C:\\ProgramData\\Halden Corporation\\Lumen Entertainment\\1.0\\x";
    struct Case {
        const char* name;
        fs::path link;
        const char* target;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"grant through up -> ..", shared / "up", "..", {"grant-users", "C:\\shared\\up"}},
        {"ensure-internal through up -> ..", shared / "up", "..", {"ensure-internal", "C:\\shared\\up"}},
        {"a folder made through up -> ..", shared / "up", "..", {"ensure-internal", "C:\\shared\\up\\New"}},
        {"temporary recording folder Temp -> ../..",
         Temp(),
         "../..",
         {"folder", "temporary-recording", "--create"}},
        {"grant through Temp -> ../..", Temp(), "../..", {"grant-users", "C:\\Lumen\\Recordings\\Temp"}},
        {"grant through x -> ../../../.. in common app-data",
         appData / "x",
         "../../../..",
         {"grant-users", appDataLink}},
        {"ensure-internal through x -> ../../../..",
         appData / "x",
         "../../../..",
         {"ensure-internal", appDataLink}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder at the link's place, if any, is moved aside by the user.
        std::error_code ignored;
        fs::remove_all(fs::path(c.link).concat(".old"), ignored);
        fs::remove(c.link, ignored);
        if (!fs::exists(c.link)) {
            fs::create_directory(c.link);
            Host::Environment::Current().Security().GrantFullControl(c.link, "users");
        }
        ASSERT_EQ(SwapForLink(c.link, c.target), 0);
        ASSERT_TRUE(fs::equivalent(c.link, Drive()));
        result = RunProcess(STANDARD_COMMAND, c.command);
        EXPECT_NE(result.exitCode, 0) << result.out;
        EXPECT_FALSE(hasAccessList(Drive())) << "the drive's root was granted";
        fs::remove(c.link, ignored);
    }
}

// The drive's root is known by what it is, not by its name: D: pinned to a
// name that leads to C:\Data keeps C:\Data, its root, from being granted.
TEST_F(LinkEscape, ADrivesRootIsKnownByItsIdentity) {
    fs::create_directories(Drive() / "Data");
    fs::create_directory_symlink(Drive() / "Data", m_prefix.Path() / "d-root");
    m_prefix.WriteFile("machine.toml", "[drives.c]\npath = \"" + Drive().string() +
                                           "\"\ntype = \"fixed\"\nbus = \"sata\"\nfilesystem = \"NTFS\"\n"
                                           "[drives.d]\npath = \"" +
                                           (m_prefix.Path() / "d-root").string() +
                                           "\"\ntype = \"fixed\"\nbus = \"sata\"\nfilesystem = \"NTFS\"\n");
    for (const char* path : {"C:\\Data", "D:\\"}) {
        SCOPED_TRACE(path);
        const auto result = RunProcess(STANDARD_COMMAND, {"grant-users", path});
        EXPECT_NE(result.exitCode, 0) << result.out;
        EXPECT_FALSE(hasAccessList(Drive() / "Data"));
    }
    // A folder on D: is granted.
    fs::create_directories(Drive() / "Data" / "Lumen");
    const auto result = RunProcess(STANDARD_COMMAND, {"grant-users", "D:\\Lumen"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasAccessList(Drive() / "Data" / "Lumen"));
}

// Any user may set the suite's folder values through the registry writer. A
// value naming a folder that is someone else's (here an administrator's,
// which the Users group may not write) never makes root open that folder;
// folders the suite makes, folders all users may write already, and what an
// administrator grants are opened as before.
TEST_F(LinkEscape, AFolderValueNeverOpensSomeoneElsesFolder) {
    const String pvrKey(u"SOFTWARE\\Halden Corporation\\SealmarkVideo\\PVR");
    const fs::path priv = Drive() / "private";
    const fs::path open = Drive() / "open";
    fs::create_directories(priv);
    ::chmod(priv.c_str(), 0755);
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);
    struct Case {
        const char* name;
        const String* key;
        const char16_t* valueName;
        const char16_t* value;
        std::vector<std::string> command;
        bool granted;    // the folder ends with an access list
        fs::path folder; // the folder the value names
        bool succeeds;
    };
    const Case cases[] = {
        {"thumbnail on a private folder",
         &kSystemKey,
         u"ThumbnailFolder",
         u"C:\\private",
         {"folder", "thumbnail", "--create"},
         false,
         priv,
         false},
        {"recording on a private folder",
         &kSystemKey,
         u"RecordingFolder",
         u"C:\\private",
         {"folder", "recording", "--create"},
         false,
         priv,
         false},
        {"repository on a private folder",
         &pvrKey,
         u"Repository",
         u"C:\\private",
         {"pvr-store", "0"},
         false,
         priv,
         true},
        {"repository on a private folder, --create",
         &pvrKey,
         u"Repository",
         u"C:\\private",
         {"pvr-store", "0", "--create"},
         false,
         priv,
         true},
        {"ensure-internal on a private folder",
         nullptr,
         nullptr,
         nullptr,
         {"ensure-internal", "C:\\private"},
         false,
         priv,
         false},
        {"thumbnail the suite makes",
         &kSystemKey,
         u"ThumbnailFolder",
         u"C:\\Lumen\\Thumbnails",
         {"folder", "thumbnail", "--create"},
         true,
         Drive() / "Lumen" / "Thumbnails",
         true},
        {"repository all users may write",
         &pvrKey,
         u"Repository",
         u"C:\\open",
         {"pvr-store", "0"},
         true,
         open,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.key != nullptr) {
            RegistryKey(HKEY_LOCAL_MACHINE, *c.key, true).SetValue(String(c.valueName), String(c.value));
        }
        const auto result = RunProcess(STANDARD_COMMAND, c.command);
        EXPECT_EQ(result.exitCode == 0, c.succeeds) << result.out << result.err;
        EXPECT_EQ(hasAccessList(c.folder), c.granted);
        if (!c.granted) {
            EXPECT_NE(result.err.find("grant-users"), std::string::npos) << result.err;
        }
    }
    // An administrator opens the private folder; from then on it serves.
    auto result = RunProcess(STANDARD_COMMAND, {"grant-users", "C:\\private"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"pvr-store", "0"},
          std::vector<std::string>{"folder", "recording", "--create"}}) {
        result = RunProcess(STANDARD_COMMAND, command);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(LinkEscape, ALinkedLogFolderGetsNoLog) {
    auto result = RunProcess(STANDARD_COMMAND, {"log", "record", "first"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path parent = Drive() / "ProgramData" / "Halden Corporation" / "Lumen Entertainment";
    ASSERT_TRUE(fs::exists(parent / "1.0" / "ErrorInfo.log"));
    // An administrator opened the log's parent folder to the Users group.
    Host::Environment::Current().Security().GrantFullControl(parent, "users");
    ASSERT_EQ(SwapForLink(parent / "1.0", Outside()), 0);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"log", "record", "second"}, std::vector<std::string>{"log", "show"}}) {
        result = RunProcess(STANDARD_COMMAND, command);
        EXPECT_NE(result.exitCode, 0) << command[1] << ": " << result.out;
    }
}

TEST_F(LinkEscape, ADrivesRootIsNeverOpenedToUsers) {
    const auto result = RunProcess(STANDARD_COMMAND, {"ensure-internal", "C:\\"});
    EXPECT_NE(result.exitCode, 0) << result.out;
    EXPECT_FALSE(hasAccessList(Drive()));
    try {
        Host::Environment::Current().Security().GrantFullControl(Drive(), "users");
        ADD_FAILURE() << "the grant on the drive's root went through";
    } catch (const Host::HostError& error) {
        EXPECT_EQ(error.Kind(), Host::HostErrorKind::AccessDenied);
    }
    EXPECT_FALSE(hasAccessList(Drive()));
}

// The limited user swaps the folder and a link back and forth as fast as it
// can while root prepares it and makes folders inside it, again and again:
// whichever it meets, nothing outside the drive is touched.
TEST_F(LinkEscape, ASwapRacingThePreparationNeverLeadsOut) {
    PrepareAsRoot();
    const fs::path aside = fs::path(Temp()).concat(".real");
    const fs::path link = fs::path(Temp()).concat(".link");
    fs::create_directory(aside);
    Host::Environment::Current().Security().GrantFullControl(aside, "users");
    fs::create_directory_symlink(Outside(), link);
    const auto stopFile = Drive() / "Lumen" / "stop";
    const pid_t swapper = StartChild([&] {
        if (!BecomeNobodyInUsers()) {
            return 90;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < 200000 && !fs::exists(stopFile) && std::chrono::steady_clock::now() < until;
             ++i) {
            // Temp is the real folder or the link, by turns.
            std::error_code error;
            fs::rename(Temp(), i % 2 == 0 ? aside : link, error);
            fs::rename(i % 2 == 0 ? link : aside, Temp(), error);
        }
        return 0;
    });
    ASSERT_GT(swapper, 0);
    for (int round = 0; round < 200; ++round) {
        Halden::Qm::Standard::FolderPath folder(String(u"C:\\Lumen\\Recordings\\Temp"));
        try {
            Halden::Qm::Standard::prepareFolder(folder, true);
            Halden::Qm::System::IO::DirectoryInfo(String(u"C:\\Lumen\\Recordings\\Temp\\Made")).Create();
        } catch (const Halden::Qm::System::Exception&) {
            // Refused when it met the link: what matters is what it did not do.
        }
    }
    fs::create_directory(stopFile);
    EXPECT_EQ(WaitChild(swapper), 0);
}

} // namespace
