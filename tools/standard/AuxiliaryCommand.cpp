#include "Commands.h"

namespace Halden::Qm::Standard::Cli {

void AddAuxiliaryCommands(CLI::App&) {}

} // namespace Halden::Qm::Standard::Cli
