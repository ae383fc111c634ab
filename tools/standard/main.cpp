#include <iostream>

#include "Commands.h"
#include "System/Exception.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

} // namespace

int main(int argc, char** argv) {
    using namespace Halden::Qm::Standard;
    CLI::App app{"standard: trouble texts, display texts, suite folders, machine-wide settings and "
                 "machine facts of the Lumen media suite, from a shell.",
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
    } catch (const Halden::Qm::System::Exception& error) {
        std::cerr << "standard: " << error.GetMessageW().ToUtf8() << "\n";
        return kFailure;
    }
    return 0;
}
