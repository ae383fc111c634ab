#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <regex>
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

constexpr const char* kElevated = "[token]\nelevated = true\n";
const std::regex kGuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\n");

ProcessResult standard(const std::vector<std::string>& arguments) {
    return RunProcess(STANDARD_COMMAND, arguments);
}

TEST_F(AuxiliaryCommand, GuidPrintsAFreshGuid) {
    const auto first = standard({"guid"});
    const auto second = standard({"guid"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(std::regex_match(first.out, kGuid)) << first.out;
    EXPECT_NE(first.out, second.out);
}

// The version file is read beside the running program: a copy of the command
// in a folder of the test's own, with the library found where it was built.
TEST_F(AuxiliaryCommand, VersionIsReadBesideTheProgram) {
    const auto bin = m_prefix.Path() / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(STANDARD_COMMAND, bin / "standard");
    const std::map<std::string, std::string> environment{
        {"LD_LIBRARY_PATH", std::filesystem::path(STANDARD_LIBRARY).parent_path().string()}};
    const auto version = [&] { return RunProcess((bin / "standard").string(), {"version"}, environment); };
    struct Case {
        const char* name;
        std::optional<std::string> content;
        int exitCode;
        std::string out;
        const char* error;
    };
    const Case cases[] = {
        {"twelve characters", "1.2.34.56789\r\n", 0, "1.2.34.56789\n", ""},
        {"a short line keeps one line end", "1.2\r\n", 0, "1.2\n", ""},
        {"binary", std::string("\x01\x02\0", 3), 0, "\\x01\\x02\n", ""},
        {"missing", std::nullopt, 1, "",
         "version.txt: version.txtが見つかりません (System::IO::FileNotFoundException, code 0, context 0)"},
        {"empty", "", 1, "", "version.txt: version.txtの内容が不正 (System::Exception, code 0, context 0)"},
    };
    for (const auto& test : cases) {
        std::filesystem::remove(bin / "version.txt");
        if (test.content) {
            std::ofstream(bin / "version.txt", std::ios::binary) << *test.content;
        }
        const auto result = version();
        EXPECT_EQ(result.exitCode, test.exitCode) << test.name << ": " << result.err;
        EXPECT_EQ(result.out, test.out) << test.name;
        EXPECT_NE(result.err.find(test.error), std::string::npos) << test.name << ": " << result.err;
    }
}

TEST_F(AuxiliaryCommand, UninstallRegisterAddsAValueOrSaysWhyNot) {
    m_prefix.WriteFile("machine.toml", kElevated);
    for (int i = 0; i < 2; ++i) {
        const auto result = standard({"uninstall-register", "C:\\Lumen\\cache.dat"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    const auto hive = RegistryHive::OpenMachine(false);
    const auto names =
        hive->ValueNames(u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\UninstallFiles");
    EXPECT_EQ(names.size(), 2U);

    // Without rights and without a writer service nothing is written, and said.
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n");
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

    ASSERT_EQ(standard({"reg", "set", "HKLM", "SOFTWARE\\InterVideo\\InstantON", "ChannelDataPath", "sz",
                        "C:\\TV\\Data\\chlist.dat"})
                  .exitCode,
              0);
    const auto folder = standard({"channel-data", "folder"});
    EXPECT_EQ(folder.exitCode, 0) << folder.err;
    EXPECT_EQ(folder.out, "C:\\TV\\Data\n");
    const auto resolved =
        Halden::Qm::System::Host::Environment::Current().Drives().ResolvePath(u"C:\\TV\\Data").value_or("");
    char value[16] = {};
    EXPECT_EQ(::getxattr(resolved.c_str(), "user.DOSATTRIB", value, sizeof value), 5);
    EXPECT_STREQ(value, "0x12");

    const auto names = standard({"channel-data", "names", "2"});
    EXPECT_EQ(names.exitCode, 0) << names.err;
    EXPECT_EQ(names.out, "C:\\TV\\Data\\chlist0.dat\nC:\\TV\\Data\\chlist1.dat\n");
    EXPECT_EQ(standard({"channel-data", "names", "0"}).out, "");
    EXPECT_EQ(standard({"channel-data", "names", "two"}).exitCode, 2);
    EXPECT_EQ(standard({"channel-data"}).exitCode, 2);
}

// Names that cannot all be made (the address space is capped far below what
// two thousand million names take) are an error, not a shortened list.
TEST_F(AuxiliaryCommand, ChannelDataNamesThatCannotAllBeMadeAreAnError) {
    if (Halden::Qm::Testing::kAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer cannot run in a capped address space";
    }
    m_prefix.WriteFile("machine.toml", kElevated);
    ASSERT_EQ(standard({"reg", "set", "HKLM", "SOFTWARE\\InterVideo\\InstantON", "ChannelDataPath", "sz",
                        "C:\\TV\\chlist.dat"})
                  .exitCode,
              0);
    const auto result = RunProcess(
        "/bin/sh", {"-c", "ulimit -v 400000 && exec \"$0\" channel-data names 2147483647", STANDARD_COMMAND});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(" of 2147483647 channel-data names could be made"), std::string::npos)
        << result.err;
}

} // namespace
