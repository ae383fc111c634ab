#pragma once

#include <map>
#include <string>
#include <vector>

namespace Halden::Qm::Testing {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program with arguments, the current environment changed by setEnv (an
// empty value removes the variable), and collects its output as text: on
// Windows a line end written as CR LF reads as LF. Per system
// (support/linux/Subprocess.cpp, support/windows/Subprocess.cpp); on Windows a
// bare file name is a program beside the test program.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& setEnv = {});

} // namespace Halden::Qm::Testing
