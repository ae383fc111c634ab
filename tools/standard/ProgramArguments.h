#pragma once

#include <string>
#include <vector>

namespace Halden::Qm::Standard::Cli {

// The program's arguments as UTF-8 text, as the command reads them, and the
// console made ready for UTF-8 output. On Linux they are the bytes given; on
// Windows they are the wide command line, converted.
std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace Halden::Qm::Standard::Cli
