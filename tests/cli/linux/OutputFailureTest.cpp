// Linux only: /dev/full stands for an output that cannot be written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;

class OutputFailure : public Halden::Qm::Testing::PrefixTest {};

// The command run by a shell with its standard output sent to target.
Halden::Qm::Testing::ProcessResult runInto(const std::string& target,
                                           const std::vector<std::string>& arguments) {
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >" + target, STANDARD_COMMAND};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return RunProcess("/bin/sh", shell, {{"LC_ALL", ""}, {"LANG", "C.UTF-8"}});
}

TEST_F(OutputFailure, ACommandWhoseOutputCannotBeWrittenFailsAndSaysSo) {
    const std::vector<std::vector<std::string>> commands{
        {"machine"}, {"machine", "--json"}, {"completion", "bash"},
        {"--help"},  {"--version"},         {"station", "compose", "NHK", "011", "news"},
    };
    for (const auto& arguments : commands) {
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        const auto full = runInto("/dev/full", arguments);
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_NE(full.err.find("standard: the output cannot be written"), std::string::npos) << full.err;
        // The same command with room for its output succeeds.
        const auto written = runInto("/dev/null", arguments);
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_EQ(written.err, "");
    }
}

TEST_F(OutputFailure, BadArgumentsKeepTheirStatus) {
    const auto result = runInto("/dev/full", {"machine", "--bogus"});
    EXPECT_EQ(result.exitCode, 2);
}

} // namespace
