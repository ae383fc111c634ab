/*
 * Checks the guid and version commands end to end. guid runs twice and must print two different
 * upper-case GUIDs, each on one line. version runs from a copy of the command placed in the test's
 * prefix, so the test controls the version.txt beside it. Each case rewrites or removes that file
 * before running, so no case sees a file left by another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/CommandCopy.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::CopyCommand;
using Halden::Qm::Testing::ProcessResult;
using Halden::Qm::Testing::RunProcess;
using AuxiliaryCommand = Halden::Qm::Testing::PrefixTest;

// Must match the whole output, so only one upper-case GUID followed by one line end passes;
// lower-case hex fails.
const std::regex kGuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\n");

ProcessResult standard(const std::vector<std::string>& arguments) {
    return RunProcess(STANDARD_COMMAND, arguments);
}

TEST_F(AuxiliaryCommand, GuidPrintsAFreshGuid) {
    const auto first = standard({"guid"});
    const auto second = standard({"guid"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(std::regex_match(first.out, kGuid)) << first.out;
    // Equal texts from two runs would mean the value is not fresh.
    EXPECT_NE(first.out, second.out);
}

// The version file is read beside the running program: a copy of the command
// in a folder of the test's own, with the library found where it was built.
TEST_F(AuxiliaryCommand, VersionIsReadBesideTheProgram) {
    const auto bin = m_prefix.Path() / "bin";
    std::filesystem::create_directories(bin);
    // Gives the copied program's path and the environment it needs to run from that folder.
    const auto copy = CopyCommand(bin);
    const auto version = [&] { return RunProcess(copy.program, {"version"}, copy.environment); };
    struct Case {
        const char* name;
        std::optional<std::string> content;
        int exitCode;
        std::string out;
        const char* error;
    };
    // CRLF comes out as a single line end. The binary case writes three bytes ending in a NUL: the
    // two control bytes come out escaped as \xNN and the NUL does not appear. A missing file and
    // an empty file both exit with 1.
    const Case cases[] = {
        {"twelve characters", "1.2.34.56789\r\n", 0, "1.2.34.56789\n", ""},
        {"a short line keeps one line end", "1.2\r\n", 0, "1.2\n", ""},
        {"binary", std::string("\x01\x02\0", 3), 0, "\\x01\\x02\n", ""},
        {"missing", std::nullopt, 1, "",
         "version.txt: version.txtが見つかりません (System::IO::FileNotFoundException, code 0, context 0)"},
        {"empty", "", 1, "", "version.txt: version.txtの内容が不正 (System::Exception, code 0, context 0)"},
    };
    for (const auto& test : cases) {
        // Removing first means the missing case finds no file from an earlier case; remove returns
        // false rather than throwing when the file is absent.
        std::filesystem::remove(bin / "version.txt");
        if (test.content) {
            // Binary mode writes the CRLF and the embedded NUL byte for byte.
            std::ofstream(bin / "version.txt", std::ios::binary) << *test.content;
        }
        const auto result = version();
        EXPECT_EQ(result.exitCode, test.exitCode) << test.name << ": " << result.err;
        EXPECT_EQ(result.out, test.out) << test.name;
        // An empty expected error is found at position 0 of any text, so this check always passes
        // for the successful cases.
        EXPECT_NE(result.err.find(test.error), std::string::npos) << test.name << ": " << result.err;
    }
}

} // namespace
