// Linux only: the drives are pinned in the prefix's machine.toml; on Windows they are the machine's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

namespace fs = std::filesystem;
using Halden::Qm::Testing::RunProcess;

// C: internal fixed NTFS, D: a USB hard disk with NTFS, E: an internal FAT32 disk.
class DriveCommand : public Halden::Qm::Testing::PrefixTest {
protected:
    // Writes one [drives.x] table per letter into machine.toml, each pointing at its own folder
    // under the prefix and adding the pinned facts; the folders are made first so the paths exist.
    void SetUp() override {
        std::string text;
        for (const auto& [letter, facts] : std::vector<std::pair<char, std::string>>{
                 {'c', "type = \"fixed\"\nbus = \"sata\"\nfilesystem = \"NTFS\"\nfree_bytes = 10737418240\n"},
                 {'d', "type = \"fixed\"\nbus = \"usb\"\nfilesystem = \"NTFS\"\nfree_bytes = 5\n"},
                 {'e', "type = \"fixed\"\nbus = \"sata\"\nfilesystem = \"FAT32\"\nfree_bytes = 0\n"}}) {
            fs::create_directories(Disk(letter));
            text +=
                std::string("[drives.") + letter + "]\npath = \"" + Disk(letter).string() + "\"\n" + facts;
        }
        m_prefix.WriteFile("machine.toml", text);
    }
    // Host folder that stands for a drive letter, under the prefix's disks folder.
    fs::path Disk(char letter) const { return m_prefix.Path() / "disks" / std::string(1, letter); }
};

TEST_F(DriveCommand, JsonShowsEachDriveAndTheNtfsList) {
    // Without --external only internal drives count, so D:, on USB, is left out of the NTFS list
    // even though it is NTFS.
    const auto internal = RunProcess(STANDARD_COMMAND, {"drives", "--json"});
    ASSERT_EQ(internal.exitCode, 0) << internal.err;
    // Each drive object has the same fields in the same order, and internalFixed follows the bus:
    // sata gives true, usb gives false.
    const std::string drives =
        "{\"drives\": [{\"drive\": \"C:\", \"type\": \"fixed\", \"fileSystem\": \"NTFS\", \"bus\": \"sata\", "
        "\"internal\": true, \"internalFixed\": true, \"ntfs\": true, \"freeBytes\": 10737418240, "
        "\"hostDirectory\": \"" +
        Disk('c').string() +
        "\"}, {\"drive\": \"D:\", \"type\": \"fixed\", \"fileSystem\": \"NTFS\", \"bus\": \"usb\", "
        "\"internal\": false, \"internalFixed\": false, \"ntfs\": true, \"freeBytes\": 5, \"hostDirectory\": "
        "\"" +
        Disk('d').string() +
        "\"}, {\"drive\": \"E:\", \"type\": \"fixed\", \"fileSystem\": \"FAT32\", \"bus\": \"sata\", "
        "\"internal\": true, \"internalFixed\": true, \"ntfs\": false, \"freeBytes\": 0, \"hostDirectory\": "
        "\"" +
        Disk('e').string() + "\"}], ";
    // E: is internal but FAT32, so C: is the only NTFS drive listed.
    EXPECT_EQ(internal.out, drives + "\"includeExternal\": false, \"ntfsDrives\": [\"C:\"]}\n");
    // With --external the USB disk joins the list, giving C: and D:, while the drive objects stay
    // the same.
    const auto external = RunProcess(STANDARD_COMMAND, {"drives", "--external", "--json"});
    ASSERT_EQ(external.exitCode, 0) << external.err;
    EXPECT_EQ(external.out, drives + "\"includeExternal\": true, \"ntfsDrives\": [\"C:\", \"D:\"]}\n");
}

TEST_F(DriveCommand, TextShowsOneLinePerDrive) {
    const auto result = RunProcess(STANDARD_COMMAND, {"drives"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Columns are padded to fixed widths, so the whole line for D: is matched, ending with its
    // free bytes.
    EXPECT_NE(result.out.find("D:     fixed      NTFS         usb                  external  yes   5"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("NTFS drives (internal only): C:\n"), std::string::npos) << result.out;
}

TEST_F(DriveCommand, EnsureInternalPrintsTheFinalFolder) {
    struct Case {
        std::string path;
        std::string out;
        fs::path made;
    };
    // A path on an internal NTFS drive is kept even with surrounding spaces, a USB drive's path
    // moves to the same folder on C:, and the internal FAT32 drive's path is kept.
    const std::vector<Case> cases{
        {"C:\\Lumen\\Data", "C:\\Lumen\\Data\n", Disk('c') / "Lumen" / "Data"},
        {"  C:\\Lumen\\Data ", "  C:\\Lumen\\Data \n", Disk('c') / "Lumen" / "Data"}, // usable: as given
        {"D:\\Lumen\\Moved", "C:\\Lumen\\Moved\n", Disk('c') / "Lumen" / "Moved"},    // USB: to C:
        {"E:\\Lumen\\Fat", "E:\\Lumen\\Fat\n", Disk('e') / "Lumen" / "Fat"},          // FAT32 internal: kept
    };
    for (const auto& c : cases) {
        // Each case must print the final folder and leave a real directory on the host disk behind
        // it.
        const auto result = RunProcess(STANDARD_COMMAND, {"ensure-internal", c.path});
        EXPECT_EQ(result.exitCode, 0) << c.path << ": " << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_TRUE(fs::is_directory(c.made)) << c.made;
    }
}

TEST_F(DriveCommand, EnsureInternalReportsWhatCannotBePrepared) {
    struct Case {
        std::string path;
        std::string err;
    };
    // A UNC path, a reserved device name as a folder and an empty path cannot be prepared, and the
    // exact stderr text is checked.
    const std::vector<Case> cases{
        {"\\\\server\\share\\x", "standard: path cannot be resolved: C\\server\\share\\x\n"},
        {"C:\\Lumen\\CON", "standard: path cannot be resolved: C:\\Lumen\\CON\n"},
        {"", "standard: the folder cannot be made usable on an internal fixed drive\n"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, {"ensure-internal", c.path});
        // Failures give status 1, and nothing may reach stdout.
        EXPECT_EQ(result.exitCode, 1) << c.path;
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

TEST_F(DriveCommand, UnreadablePinsAreReported) {
    // firewire is not among the accepted bus values, so machine.toml fails to load at its second
    // line.
    m_prefix.WriteFile("machine.toml", "[drives.d]\nbus = \"firewire\"\n");
    // The pins are loaded by both subcommands, so both must fail with the same file and line.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"drives"}, std::vector<std::string>{"ensure-internal", "C:\\x"}}) {
        const auto result = RunProcess(STANDARD_COMMAND, command);
        EXPECT_EQ(result.exitCode, 1) << command[0];
        EXPECT_NE(result.err.find("machine.toml:2: 'drives.d.bus' must be one of"), std::string::npos)
            << result.err;
    }
}

} // namespace
