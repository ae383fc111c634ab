#include <iostream>

#include "Commands.h"
#include "System/Exception.h"
#include "host/MachineConfig.h"

namespace Halden::Qm::Standard::Cli {

void RequireReadableMachineConfig() {
    try {
        System::Host::MachineConfig::Load();
    } catch (const System::Exception& error) {
        std::cerr << "standard: " << error.GetMessageW().ToUtf8() << "\n";
        throw CLI::RuntimeError(1);
    }
}

} // namespace Halden::Qm::Standard::Cli
