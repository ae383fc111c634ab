#include "Commands.h"

namespace Halden::Qm::Standard::Cli {

void AddFolderCommands(CLI::App&) {}

} // namespace Halden::Qm::Standard::Cli
