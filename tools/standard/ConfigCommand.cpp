#include "Commands.h"

namespace Halden::Qm::Standard::Cli {

void AddConfigCommand(CLI::App&) {}

} // namespace Halden::Qm::Standard::Cli
