// Linux only: the machine's facts are pinned in machine.toml; on Windows they are the system's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;
using MachineCommand = Halden::Qm::Testing::PrefixTest;

// The key whose USE_MONITOR value the first test sets; with it set to dword 1, the JSON reports
// "monitorUsed": true.
const char* const kKey =
    "Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\StandardConfiguration";

// The pinned os major 5 gives "vistaOrNewer": false. The model's embedded quotes come back escaped
// in the JSON, and removableHddUsed, which is not pinned, reads false.
TEST_F(MachineCommand, JsonShowsThePinnedFacts) {
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n[account]\nadministrator = false\n"
                                       "[os]\nmajor = 5\n[machine]\nmodel = \"trm-kd7 \\\"b\\\"\"\n"
                                       "[power]\npassword_on_resume = true\n");
    // The pinned elevated token lets this HKLM write succeed directly, with no registry writer
    // service.
    ASSERT_EQ(
        RunProcess(STANDARD_COMMAND, {"reg", "set", "HKLM", kKey, "USE_MONITOR", "dword", "1"}).exitCode, 0);
    const auto result = RunProcess(STANDARD_COMMAND, {"machine", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"elevatedToken\": true, \"administratorAccount\": false, \"vistaOrNewer\": false, "
              "\"model\": \"trm-kd7 \\\"b\\\"\", \"trmKdModel\": true, \"passwordOnResume\": true, "
              "\"removableHddUsed\": false, \"monitorUsed\": true}\n");
}

// With no [os] section the text reports Vista or newer as yes, and the unpinned facts, such as
// password on resume, as no; every label is padded to one column.
TEST_F(MachineCommand, TextShowsEveryFact) {
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n[account]\nadministrator = true\n"
                                       "[machine]\nmodel = \"Desk 1\"\n");
    const auto result = RunProcess(STANDARD_COMMAND, {"machine"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "elevated token:        no\n"
                          "administrator account: yes\n"
                          "Vista or newer:        yes\n"
                          "model:                 Desk 1\n"
                          "TRM-KD model:          no\n"
                          "password on resume:    no\n"
                          "removable HDD used:    no\n"
                          "monitor used:          no\n");
}

TEST_F(MachineCommand, UnreadablePinsAreReportedNotAnsweredAsNo) {
    // The key is misspelled on the file's second line, which the expected message cites as
    // machine.toml:2.
    m_prefix.WriteFile("machine.toml", "[token]\nelevatd = true\n");
    const std::vector<std::vector<std::string>> commands{{"machine"},
                                                         {"reg", "get", "HKLM", kKey, "USE_MONITOR"},
                                                         {"reg", "set", "HKLM", kKey, "X", "dword", "1"}};
    // Reading and writing registry commands both fail on the bad file, so an unreadable pin never
    // passes for a false fact.
    for (const auto& command : commands) {
        const auto result = RunProcess(STANDARD_COMMAND, command);
        EXPECT_EQ(result.exitCode, 1) << command[0];
        EXPECT_NE(result.err.find("machine.toml:2: unknown key 'token.elevatd'"), std::string::npos)
            << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

// From a working directory that no longer exists a relative prefix cannot be
// made absolute: std::filesystem throws, an exception of neither the library's
// family nor the host's. The command reports it and exits 1; it once ended in
// std::terminate.
TEST_F(MachineCommand, AStandardExceptionIsReportedWithStatus1) {
    const std::filesystem::path gone = m_prefix.Path() / "gone";
    const std::vector<std::vector<std::string>> commands{
        {"machine"},
        {"machine", "--json"},
        {"reg", "get", "HKLM", kKey, "USE_MONITOR"},
        {"reg", "keys", "HKCU", "Software"},
        {"reg", "set", "HKCU", "Software\\X", "V", "dword", "1"}};
    for (const auto& command : commands) {
        // The shell removed the directory in the previous pass, so each command needs it made
        // anew.
        ASSERT_TRUE(std::filesystem::create_directory(gone));
        // With "sh" as $0, the script enters $1, removes it while still inside it, drops it with
        // shift, and replaces itself with the command and its arguments left in $@.
        std::vector<std::string> arguments{"-c", "cd \"$1\" && rmdir \"$1\" && shift && exec \"$@\"", "sh",
                                           gone.string(), STANDARD_COMMAND};
        arguments.insert(arguments.end(), command.begin(), command.end());
        // A relative STANDARD_PREFIX has to be resolved against the vanished working directory,
        // which is what makes the filesystem call throw.
        const auto result = RunProcess("/bin/sh", arguments, {{"STANDARD_PREFIX", "relative-prefix"}});
        EXPECT_EQ(result.exitCode, 1) << command[0] << ": " << result.err;
        // rfind at position 0 checks that the message begins with the command's own "standard: "
        // tag.
        EXPECT_EQ(result.err.rfind("standard: ", 0), 0U) << result.err;
        EXPECT_NE(result.err.find("relative-prefix"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

} // namespace
