#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace Halden::Qm::Standard::Cli {

// The exit status of a command that failed.
inline constexpr int kFailure = 1;

// Each command registers itself as a subcommand. A command that fails after its
// arguments were accepted throws CLI::RuntimeError with its exit status.
void AddTroubleCommand(CLI::App& app);
void AddRegCommand(CLI::App& app);
void AddMachineCommand(CLI::App& app);
void AddSayCommand(CLI::App& app);
void AddStationCommand(CLI::App& app);
void AddConfigCommand(CLI::App& app);
void AddDriveCommands(CLI::App& app);
void AddFolderCommands(CLI::App& app);
void AddLogCommand(CLI::App& app);
void AddAuxiliaryCommands(CLI::App& app);
// Prints the shell completion script made from the other commands' arguments;
// registered last, so that it sees them all.
void AddCompletionCommand(CLI::App& app);

// The KIND names of `standard folder`, in the command's order.
std::vector<std::string> FolderKindNames();

// Commands that answer from the machine's facts first make sure its pins can be
// read: the library's yes-or-no answers turn an unreadable machine.toml into
// "no", and a shell user must see why instead. Exit status 1 otherwise.
void RequireReadableMachineConfig();

} // namespace Halden::Qm::Standard::Cli
