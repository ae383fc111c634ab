// Linux only: the command's registry and drives are the machine's on Windows, shared by every test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/Environment.h"
#include "host/RegistryHive.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace Host = Halden::Qm::System::Host;
using Halden::Qm::System::String;
using Halden::Qm::System::Win32::HKEY_LOCAL_MACHINE;
using Halden::Qm::System::Win32::RegistryKey;
using Halden::Qm::Testing::RunProcess;

// The machine key that holds the folder values and FirstBoot, and the key where pvr-store
// registers its repository folder.
const String kSystemKey(u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System");
const String kPvrKey(u"SOFTWARE\\Halden Corporation\\SealmarkVideo\\PVR");

// C: an internal fixed NTFS disk, F: an internal FAT32 disk; the folder values
// on C: with the first boot made.
class FolderCommand : public Halden::Qm::Testing::PrefixTest {
protected:
    // Pins C: as internal NTFS and F: as internal FAT32, both as fixed SATA drives, each backed by
    // a folder under the prefix.
    void SetUp() override {
        std::string pins;
        for (const auto& [letter, fileSystem] : {std::pair{'c', "NTFS"}, std::pair{'f', "FAT32"}}) {
            fs::create_directories(Disk(letter));
            pins += std::string("[drives.") + letter + "]\npath = \"" + Disk(letter).string() +
                    "\"\ntype = \"fixed\"\nbus = \"sata\"\nfilesystem = \"" + fileSystem + "\"\n";
        }
        m_prefix.WriteFile("machine.toml", pins);
        // The third argument opens the key for writing, and the values written here are what the
        // subcommands later read.
        RegistryKey key(HKEY_LOCAL_MACHINE, kSystemKey, true);
        for (const char16_t* name :
             {u"RecordingFolder", u"ThumbnailFolder", u"TemporaryFolder", u"SampleFolder", u"ContentsFolder",
              u"SRTKRepositoryFolder", u"SRTKSISFolder", u"TemporaryRecordingFolder"}) {
            // Each folder value points at a folder of the same name under C:\Lumen, none of which
            // exists yet on the host disk.
            key.SetValue(String(name), String(u"C:\\Lumen\\") + name);
        }
        // FirstBoot is stored as 1, and deleting it in a later test changes which error is
        // reported.
        key.SetValue(String(u"FirstBoot"), std::uint32_t{1});
    }
    fs::path Disk(char letter) const { return m_prefix.Path() / "disks" / std::string(1, letter); }
};

TEST_F(FolderCommand, FoldersShowsEachKindAndCreateMakesThemUsable) {
    // The thumbnail value is moved to the FAT32 drive and padded with spaces, so the listing must
    // show the stored text exactly as written.
    RegistryKey(HKEY_LOCAL_MACHINE, kSystemKey, true)
        .SetValue(String(u"ThumbnailFolder"), String(u" F:\\Thumbs "));
    auto result = RunProcess(STANDARD_COMMAND, {"folders"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Every listed folder is missing at first, so each line reports it as not usable with the
    // shown reason.
    EXPECT_NE(result.out.find("recording            \"C:\\Lumen\\RecordingFolder\"            not usable: "
                              "フォルダが存在しません (the folder does not exist)\n"),
              std::string::npos)
        << result.out;
    // common-app-data has no registry value, so the stored column shows "-" and the folder is
    // derived instead.
    EXPECT_NE(result.out.find("thumbnail            \" F:\\Thumbs \""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("common-app-data      -                                     not usable: "
                              "フォルダが存在しません\n"),
              std::string::npos)
        << result.out;

    // Once the thumbnail folder exists, the remaining problem is the drive, which is not NTFS.
    fs::create_directories(Disk('f') / "Thumbs");
    result = RunProcess(STANDARD_COMMAND, {"folders"});
    EXPECT_NE(result.out.find("(its drive is not NTFS)"), std::string::npos) << result.out;

    // --create makes every folder usable: the FAT32 thumbnail folder is moved to C:, and the
    // stored value is rewritten without the spaces.
    result = RunProcess(STANDARD_COMMAND, {"folders", "--create"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("not usable"), std::string::npos) << result.out;
    // Moved from the FAT32 disk to the NTFS one and written back.
    EXPECT_NE(result.out.find("thumbnail            \"C:\\Thumbs\"                           usable\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("common-app-data      -                                     usable: "
                              "C:\\ProgramData\\Halden Corporation\\Lumen Entertainment\\1.0\n"),
              std::string::npos)
        << result.out;
    // The folders are really created on the host disk behind C:, not only reported as usable.
    EXPECT_TRUE(fs::is_directory(Disk('c') / "Lumen" / "TemporaryRecordingFolder"));

    // The JSON listing keeps the folder kinds in order, starting with recording, and the
    // backslashes in paths are escaped.
    result = RunProcess(STANDARD_COMMAND, {"folders", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("{\"folders\": [{\"kind\": \"recording\", \"valueName\": \"RecordingFolder\", "
                               "\"stored\": \"C:\\\\Lumen\\\\RecordingFolder\", \"usable\": true, "
                               "\"path\": \"C:\\\\Lumen\\\\RecordingFolder\", \"problem\": null}, ",
                               0),
              0U)
        << result.out;
    // The kind without a registry value has null for its value name and its stored text.
    EXPECT_NE(result.out.find("{\"kind\": \"common-app-data\", \"valueName\": null, \"stored\": null, "
                              "\"usable\": true, "),
              std::string::npos)
        << result.out;
}

TEST_F(FolderCommand, FolderPrintsOneKindOrWhyNot) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string err;
    };
    // The cases run in order and share state: the second case creates the sample folder, so the
    // third finds it, while srtk-sis is never created.
    const std::vector<Case> cases{
        {{"folder", "sample"},
         1,
         "",
         "standard: sample: フォルダが存在しません (the folder does not exist)\n"},
        {{"folder", "sample", "--create"}, 0, "C:\\Lumen\\SampleFolder\n", ""},
        {{"folder", "sample"}, 0, "C:\\Lumen\\SampleFolder\n", ""},
        {{"folder", "srtk-sis"},
         1,
         "",
         "standard: srtk-sis: フォルダが存在しません (the folder does not exist)\n"},
        {{"folder", "common-app-data", "--create"},
         0,
         "C:\\ProgramData\\Halden Corporation\\Lumen Entertainment\\1.0\n",
         ""},
    };
    // SCOPED_TRACE tags each failure with the folder kind, because several cases share the same
    // kind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const auto result = RunProcess(STANDARD_COMMAND, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // An unknown kind is an argument error with status 2, and the message lists every accepted
    // kind.
    const auto bad = RunProcess(STANDARD_COMMAND, {"folder", "recordings"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(
        bad.err.find("'recordings' is not a folder kind (recording, thumbnail, temporary, sample, contents, "
                     "srtk-repository, srtk-sis, temporary-recording, common-app-data)"),
        std::string::npos)
        << bad.err;
}

TEST_F(FolderCommand, RegistryProblemsAreReported) {
    // Opens the machine hive for writing directly, so single values can be removed without going
    // through the command.
    const auto hive = Host::Environment::Current().OpenHive(Host::HiveName::Machine, true);
    hive->DeleteValue(kSystemKey.View(), u"SampleFolder");
    auto result = RunProcess(STANDARD_COMMAND, {"folder", "sample"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "standard: sample: レジストリが存在しません。\n");

    // After FirstBoot and ContentsFolder are removed, even recording, whose own value remains,
    // fails with a different message.
    hive->DeleteValue(kSystemKey.View(), u"FirstBoot");
    hive->DeleteValue(kSystemKey.View(), u"ContentsFolder");
    result = RunProcess(STANDARD_COMMAND, {"folder", "recording"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "standard: recording: Valueが存在しません。\n");
    // In the same state, --create cannot make the folder and reports it.
    result = RunProcess(STANDARD_COMMAND, {"folder", "thumbnail", "--create"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "standard: thumbnail: フォルダの作成に失敗しました\n");
}

TEST_F(FolderCommand, PvrStore) {
    // Until --create runs, the PVR key has no repository folder, so store 0 fails with status 1.
    auto result = RunProcess(STANDARD_COMMAND, {"pvr-store", "0"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "standard: repository: no store folder is registered\n");

    // --create registers the SRTK repository folder value as the store and writes it under the PVR
    // key's Repository value.
    result = RunProcess(STANDARD_COMMAND, {"pvr-store", "0", "--create"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "C:\\Lumen\\SRTKRepositoryFolder\n");
    String registered;
    // The written value is read back with RegistryKey opened read-only to confirm the
    // registration.
    ASSERT_TRUE(RegistryKey(HKEY_LOCAL_MACHINE, kPvrKey, false).GetValue(String(u"Repository"), registered));
    EXPECT_EQ(registered, String(u"C:\\Lumen\\SRTKRepositoryFolder"));

    result = RunProcess(STANDARD_COMMAND, {"pvr-store", "0"});
    EXPECT_EQ(result.out, "C:\\Lumen\\SRTKRepositoryFolder\n");
    // --suite asks for the security-info store, whose folder was never created, so it fails.
    result = RunProcess(STANDARD_COMMAND, {"pvr-store", "7", "--suite"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "standard: security-info store: フォルダが存在しません\n");

    // These are argument errors with status 2: --suite with --create, a non-number, a number with
    // a leading space and a missing number.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"pvr-store", "0", "--suite", "--create"},
                                               {"pvr-store", "x"},
                                               {"pvr-store", " 1"},
                                               {"pvr-store"}}) {
        result = RunProcess(STANDARD_COMMAND, arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.size();
        EXPECT_TRUE(result.out.empty());
    }
}

TEST_F(FolderCommand, GrantUsers) {
    // The shared folder exists on C:'s host disk, and the path with spaces around it is accepted
    // as given and echoed back.
    fs::create_directories(Disk('c') / "Shared");
    auto result = RunProcess(STANDARD_COMMAND, {"grant-users", " C:\\Shared "});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "the Users group has full control of  C:\\Shared \n");

    // Each path fails with status 1: a missing folder, a letter with no pinned drive, a relative
    // path and a host path.
    for (const char* path : {"C:\\Missing", "Q:\\Shared", "relative", "/tmp"}) {
        result = RunProcess(STANDARD_COMMAND, {"grant-users", path});
        EXPECT_EQ(result.exitCode, 1) << path;
        EXPECT_NE(result.err.find("the Users group does not have full control"), std::string::npos)
            << result.err;
    }
}

TEST_F(FolderCommand, UnreadablePinsAreReported) {
    m_prefix.WriteFile("machine.toml", "[drives.c]\ntype = \"fixd\"\n");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"folders"}, {"folder", "recording"}, {"pvr-store", "0"}, {"grant-users", "C:\\"}}) {
        const auto result = RunProcess(STANDARD_COMMAND, arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments[0];
        EXPECT_NE(result.err.find("machine.toml:2:"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

} // namespace
