#include "Commands.h"

namespace Halden::Qm::Standard::Cli {

void AddSayCommand(CLI::App&) {}

} // namespace Halden::Qm::Standard::Cli
