// Linux only: the command's registry is the machine's on Windows, shared by every test.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/RegistryHive.h"
#include "support/Sanitizers.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::Host::RegistryHive;
using Halden::Qm::Testing::ProcessResult;
using Halden::Qm::Testing::RunProcess;
using AuxiliaryCommand = Halden::Qm::Testing::PrefixTest;

// A machine.toml that marks the process token as elevated, which these tests need so the command
// may write machine registry values.
constexpr const char* kElevated = "[token]\nelevated = true\n";

// Runs the command with no extra environment, so the child inherits the test's own.
ProcessResult standard(const std::vector<std::string>& arguments) {
    return RunProcess(STANDARD_COMMAND, arguments);
}

TEST_F(AuxiliaryCommand, UninstallRegisterAddsAValueOrSaysWhyNot) {
    m_prefix.WriteFile("machine.toml", kElevated);
    // The same path is registered twice, and each call must succeed.
    for (int i = 0; i < 2; ++i) {
        const auto result = standard({"uninstall-register", "C:\\Lumen\\cache.dat"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    // Two values after two calls with one path show that a repeated registration adds a new value
    // rather than reusing the first.
    const auto hive = RegistryHive::OpenMachine(false);
    const auto names =
        hive->ValueNames(u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\UninstallFiles");
    EXPECT_EQ(names.size(), 2U);

    // Without rights and without a writer service nothing is written, and said.
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n");
    // Dropping elevation makes the command skip the write, exit with status 1 and name the path it
    // skipped on stderr.
    const auto skipped = standard({"uninstall-register", "C:\\Lumen\\other.dat"});
    EXPECT_EQ(skipped.exitCode, 1);
    EXPECT_NE(skipped.err.find("'C:\\Lumen\\other.dat' not registered for removal at uninstall: skipped"),
              std::string::npos)
        << skipped.err;
}

TEST_F(AuxiliaryCommand, ChannelDataFolderAndNames) {
    m_prefix.WriteFile("machine.toml", kElevated);
    const auto none = standard({"channel-data", "folder"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no channel-data path"), std::string::npos) << none.err;
    EXPECT_EQ(standard({"channel-data", "names", "2"}).exitCode, 1);

    // Writes the channel-data path through the command's own reg subcommand, so the later calls
    // read what the command itself stored.
    ASSERT_EQ(standard({"reg", "set", "HKLM", "SOFTWARE\\InterVideo\\InstantON", "ChannelDataPath", "sz",
                        "C:\\TV\\Data\\chlist.dat"})
                  .exitCode,
              0);
    const auto folder = standard({"channel-data", "folder"});
    EXPECT_EQ(folder.exitCode, 0) << folder.err;
    // The folder is the stored path without its last part, and asking for it also makes the folder
    // on the host disk.
    EXPECT_EQ(folder.out, "C:\\TV\\Data\n");
    const auto resolved =
        Halden::Qm::System::Host::Environment::Current().Drives().ResolvePath(u"C:\\TV\\Data").value_or("");
    char value[16] = {};
    // The folder carries its DOS attributes as an extended attribute: five bytes, the text "0x12"
    // and its terminator, so getxattr returns 5.
    EXPECT_EQ(::getxattr(resolved.c_str(), "user.DOSATTRIB", value, sizeof value), 5);
    EXPECT_STREQ(value, "0x12");

    const auto names = standard({"channel-data", "names", "2"});
    EXPECT_EQ(names.exitCode, 0) << names.err;
    // Each name puts a running index from 0 before the extension of the stored file name, so a
    // count of 2 gives chlist0.dat and chlist1.dat.
    EXPECT_EQ(names.out, "C:\\TV\\Data\\chlist0.dat\nC:\\TV\\Data\\chlist1.dat\n");
    // A count of zero succeeds and prints nothing, while a non-numeric count or a missing action
    // is an argument error with status 2.
    EXPECT_EQ(standard({"channel-data", "names", "0"}).out, "");
    EXPECT_EQ(standard({"channel-data", "names", "two"}).exitCode, 2);
    EXPECT_EQ(standard({"channel-data"}).exitCode, 2);
}

// Names that cannot all be made (the address space is capped at 100 MB, the
// most names the command takes are about 160 MB of text with this long path)
// are an error, not a shortened list.
TEST_F(AuxiliaryCommand, ChannelDataNamesThatCannotAllBeMadeAreAnError) {
    if (Halden::Qm::Testing::kAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer cannot run in a capped address space";
    }
    m_prefix.WriteFile("machine.toml", kElevated);
    const std::string name(200, 'x');
    // The path has four 200-character folders, so it is 820 characters long and each generated
    // name a little longer.
    const std::string path = "C:\\TV\\" + name + "\\" + name + "\\" + name + "\\" + name + "\\chlist.dat";
    ASSERT_EQ(
        standard({"reg", "set", "HKLM", "SOFTWARE\\InterVideo\\InstantON", "ChannelDataPath", "sz", path})
            .exitCode,
        0);
    // The shell lowers the address-space limit and then execs the command, passed as $0, so the
    // limit and the exit status are the command's own.
    const auto names = [](const char* count) {
        return RunProcess("/bin/sh",
                          {"-c", std::string("ulimit -v 100000 && exec \"$0\" channel-data names ") + count,
                           STANDARD_COMMAND});
    };
    // One name fits under the cap, which shows that the limit alone does not make the command
    // fail.
    const auto one = names("1");
    EXPECT_EQ(one.exitCode, 0) << one.err;
    // For 100000 names the command must print nothing to stdout and report on stderr how many of
    // them could be made.
    const auto result = names("100000");
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(" of 100000 channel-data names could be made"), std::string::npos)
        << result.err;
}

} // namespace
