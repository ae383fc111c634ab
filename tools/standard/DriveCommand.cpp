#include "Commands.h"

namespace Halden::Qm::Standard::Cli {

void AddDriveCommands(CLI::App&) {}

} // namespace Halden::Qm::Standard::Cli
