#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace Halden::Qm::Testing {

// A copy of the standard command in a folder of the test's own, for cases
// about what the program finds beside itself. Per system
// (support/linux/CommandCopy.cpp, support/windows/CommandCopy.cpp): how a
// program finds its library differs.
struct CommandCopy {
    std::string program;                            // for RunProcess
    std::map<std::string, std::string> environment; // what the copy needs to start
};

// The command alone; its library is the one the build made, where it made it.
CommandCopy CopyCommand(const std::filesystem::path& folder);

// The command and its library, and nothing else of the build beside them (no
// string table).
CommandCopy CopyCommandAndLibrary(const std::filesystem::path& folder);

} // namespace Halden::Qm::Testing
