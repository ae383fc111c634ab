/*
 * Returns argv's entries unchanged as strings, argv[0] through argv[argc-1].
 */
#include "../ProgramArguments.h"

namespace Halden::Qm::Standard::Cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

} // namespace Halden::Qm::Standard::Cli
