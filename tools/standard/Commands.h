#pragma once

#include <CLI/CLI.hpp>

namespace Halden::Qm::Standard::Cli {

// Each command registers itself as a subcommand. A command that fails after its
// arguments were accepted throws CLI::RuntimeError with its exit status.
void AddTroubleCommand(CLI::App& app);
void AddRegCommand(CLI::App& app);
void AddMachineCommand(CLI::App& app);

} // namespace Halden::Qm::Standard::Cli
