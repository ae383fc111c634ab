#pragma once

#include "RegArguments.h"

namespace Halden::Qm::Standard::Cli {

// The `standard reg` subcommands, run on parsed arguments. Each reports its
// own failures through Fail (exit status 1) or CLI::ValidationError (2).
void RunGet(const RegArguments& args);
void RunSet(const RegArguments& args);
void RunList(const RegArguments& args, bool subKeys);

} // namespace Halden::Qm::Standard::Cli
