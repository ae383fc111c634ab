#include <iostream>

#include "Commands.h"
#include "module/CommandSupport.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// Parses the command line and runs the command; a failure other than the
// command line's own is left to main.
int run(int argc, char** argv) {
    using namespace Halden::Qm::Standard;
    CLI::App app{"standard: trouble texts, registry values (machine-wide settings included) and "
                 "machine and account facts of the Lumen media suite, from a shell.",
                 "standard"};
    app.set_version_flag("--version", std::string("standard ") + STANDARD_VERSION);
    app.require_subcommand(1);
    Cli::AddTroubleCommand(app);
    Cli::AddRegCommand(app);
    Cli::AddMachineCommand(app);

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
        std::cerr << "standard: " << error.what() << "\nRun 'standard --help' for usage.\n";
        return kUsageError;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Whatever a command lets through, of the library's exceptions or the
    // standard ones, is reported, and never ends the process by terminate.
    try {
        return run(argc, argv);
    } catch (...) {
        std::cerr << "standard: " << Halden::Qm::Standard::CommandSupport::FailureText() << "\n";
        return kFailure;
    }
}
