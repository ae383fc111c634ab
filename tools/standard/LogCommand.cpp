#include "Commands.h"

namespace Halden::Qm::Standard::Cli {

void AddLogCommand(CLI::App&) {}

} // namespace Halden::Qm::Standard::Cli
