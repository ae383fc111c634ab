/*
 * Checks that the machine command refuses an unknown option with exit status 2 and some text on
 * standard error; the wording itself is not checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;
using MachineCommand = Halden::Qm::Testing::PrefixTest;

TEST_F(MachineCommand, BadArgumentsExitWithStatus2) {
    const auto result = RunProcess(STANDARD_COMMAND, {"machine", "--bogus"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_FALSE(result.err.empty());
}

} // namespace
