#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ArgumentText.h"
#include "Commands.h"
#include "ProgramArguments.h"
#include "module/CommandSupport.h"

namespace {

constexpr int kUsageError = 2;

constexpr const char* kExitStatus =
    "Exit status: 0 done; 1 the command ran but found nothing (no value, no key, a value of another type) "
    "or a write was skipped, refused or failed, or the host failed (a hive or machine.toml that cannot be "
    "read, named), or the output could not be written, said on standard error; 2 bad arguments (an unknown "
    "command, "
    "an argument that is not well-formed UTF-8, a number that is not plain decimal, or 0x hexadecimal "
    "where allowed).";

// What was given where a command was expected, when it names none: CLI11
// would only say that a subcommand is required.
std::optional<std::string> unknownCommand(const CLI::App& app) {
    for (const CLI::App* current = &app;; current = current->get_subcommands().front()) {
        if (current->get_require_subcommand_min() == 0) {
            return std::nullopt; // a command of its own: CLI11 names what it did not expect
        }
        std::string known;
        for (const CLI::App* command : current->get_subcommands({})) {
            known += (known.empty() ? "" : ", ") + command->get_name();
        }
        const std::string parent = current == &app ? "standard" : "standard " + current->get_name();
        // CLI11 goes on parsing after a word it does not know, so a command
        // may follow it: the word is looked for at every level.
        const auto given = current->remaining();
        if (!given.empty()) {
            return given.front().rfind('-', 0) == 0
                       ? "'" + given.front() + "' is not an option of " + parent
                       : "'" + given.front() + "' is not a command of " + parent + " (" + known + ")";
        }
        if (current->get_subcommands().empty()) {
            return parent + " needs a command (" + known + ")";
        }
    }
}

// Parses the command line and runs the command; a failure other than the
// command line's own is left to main.
int run(int argc, char** argv) {
    using namespace Halden::Qm::Standard;
    CLI::App app{
        "standard: trouble texts and their log, display texts in the user's locale, configuration, "
        "registry values (machine-wide settings included), drives and suite folders, and machine and "
        "account facts of the Lumen media suite, from a shell.",
        "standard"};
    app.set_version_flag("--version", std::string("standard ") + STANDARD_VERSION);
    app.require_subcommand(1);
    app.footer(kExitStatus);
    Cli::AddTroubleCommand(app);
    Cli::AddRegCommand(app);
    Cli::AddMachineCommand(app);
    Cli::AddSayCommand(app);
    Cli::AddStationCommand(app);
    Cli::AddConfigCommand(app);
    Cli::AddDriveCommands(app);
    Cli::AddFolderCommands(app);
    Cli::AddLogCommand(app);
    Cli::AddAuxiliaryCommands(app);
    Cli::AddCompletionCommand(app);

    // The library would read such an argument as some other text.
    if (const auto problem = Cli::IllFormedArgument(argc, argv)) {
        std::cerr << "standard: " << *problem << "\n";
        return kUsageError;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::RuntimeError& failure) {
        return failure.get_exit_code();
    } catch (const CLI::Error& error) {
        const auto unknown = unknownCommand(app);
        std::cerr << "standard: " << (unknown ? *unknown : error.what())
                  << "\nRun 'standard --help' for usage.\n";
        return kUsageError;
    }
    return 0;
}

// Whether everything written to standard output reached it: a full disk or a
// closed file shows only when the buffers are flushed.
bool outputWritten() {
    std::cout.flush();
    errno = 0;
    const bool written = std::cout.good() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (!written) {
        const int error = errno;
        std::cerr << "standard: the output cannot be written"
                  << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    }
    return written;
}

} // namespace

int main(int argc, char** argv) {
    // Whatever a command lets through, of the library's exceptions or the
    // standard ones, is reported, and never ends the process by terminate.
    try {
        std::vector<std::string> arguments = Halden::Qm::Standard::Cli::ProgramArguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        const int status = run(static_cast<int>(arguments.size()), pointers.data());
        // A command that printed nothing of what it was asked for has not done it.
        if (!outputWritten() && status == 0) {
            return Halden::Qm::Standard::Cli::kFailure;
        }
        return status;
    } catch (...) {
        std::cerr << "standard: " << Halden::Qm::Standard::CommandSupport::FailureText() << "\n";
        return Halden::Qm::Standard::Cli::kFailure;
    }
}
