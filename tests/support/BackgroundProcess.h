#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Halden::Qm::Testing {

// A program running beside the test (a service), its standard output and error
// going to a file. Stopped with SIGTERM, and waited for, at the latest when
// the object goes.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& outputFile);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t Pid() const noexcept { return m_pid; }
    bool Running();
    // Sends the signal and waits; the exit status, or 128 + the signal that ended it.
    int Stop(int signal = 15 /* SIGTERM */);
    std::string Output() const;

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::filesystem::path m_outputFile;
};

} // namespace Halden::Qm::Testing
