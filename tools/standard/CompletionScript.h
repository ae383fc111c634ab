#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace Halden::Qm::Standard::Cli {

// The fixed words one argument takes: the argument of COMMAND (its path below
// the program, "reg get") named ARGUMENT, an option ("--type") or a positional
// argument ("ROOT").
struct CompletionChoice {
    std::string command;
    std::string argument;
    std::vector<std::string> words;
};

// A bash completion script for the program APP describes: its commands and
// sub-commands, their options, and the given choices. Made from the parsed
// command-line description itself, so it cannot miss a command. Throws
// std::logic_error when a choice names a command or argument APP lacks, so a
// renamed argument is found by the first run, not by a user.
std::string BashCompletionScript(const CLI::App& app, const std::vector<CompletionChoice>& choices);

} // namespace Halden::Qm::Standard::Cli
