/*
 * Stops a command early, with a message and exit status 1, when the support layer reports a
 * problem with the machine configuration.
 */
#include <iostream>

#include "Commands.h"
#include "module/CommandSupport.h"

namespace Halden::Qm::Standard::Cli {

// Called by each command that uses the library, before any utility object is made.
void RequireReadableMachineConfig() {
    if (const auto problem = CommandSupport::MachineConfigProblem()) {
        std::cerr << "standard: " << *problem << "\n";
        throw CLI::RuntimeError(1);
    }
}

} // namespace Halden::Qm::Standard::Cli
