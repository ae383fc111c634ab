#include "Commands.h"

namespace Halden::Qm::Standard::Cli {

void AddStationCommand(CLI::App&) {}

} // namespace Halden::Qm::Standard::Cli
