#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Worker processes without fork, on Linux and on Windows alike: the test
// program starts itself again as a named worker ("--standard-worker NAME
// ARGUMENTS..."), its main (support/WorkerMain.cpp) runs the worker instead of
// the tests, and the worker's result is the process's exit code.
namespace Halden::Qm::Testing {

using WorkerArguments = std::vector<std::string>;
using WorkerBody = int (*)(const WorkerArguments& arguments);

// Registers a worker under its name; made as a namespace-scope object of a
// test source.
class Worker {
public:
    Worker(const char* name, WorkerBody body);
};

// The option that makes the test program a worker.
inline constexpr const char* kWorkerOption = "--standard-worker";

// The program's arguments after its name, as UTF-8 (on Windows read from the
// process's wide command line, not from the code page's argv).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// When the arguments (after the program's name) ask for a worker: runs it and
// gives its exit code; 125 for an unknown worker or an escaped exception (its
// text goes to stderr). Nothing otherwise.
std::optional<int> RunWorkerIfAsked(const std::vector<std::string>& arguments);

// A path as a worker argument and back: UTF-8 both ways, whatever the code
// page.
std::string WorkerArgument(const std::filesystem::path& path);
std::filesystem::path WorkerPath(const std::string& argument);

// One worker running in a process of its own. Killed and waited for when
// dropped while still running.
class WorkerProcess {
public:
    // The exit code of a worker killed with Kill on either system (128 +
    // SIGKILL, as a shell shows it).
    static constexpr int kKilled = 137;

    // Starts the current test program as the worker name; throws
    // std::runtime_error when the process cannot be started. A worker still
    // running when this goes is killed and waited for (on Windows a minute at
    // most: a stuck system shows as a failed test, not a hung program).
    WorkerProcess(const std::string& name, const WorkerArguments& arguments);
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Waits for the worker's end: its exit code (128 + the signal that ended
    // it on Linux).
    int Wait();
    // The exit code once the worker has ended, waiting at most timeout (zero:
    // only looks); nothing when it still runs.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);
    // Ends the worker at once (SIGKILL, TerminateProcess): it runs no more of
    // its code.
    void Kill();

private:
    struct Process; // the system's handle of the process
    std::unique_ptr<Process> m_process;
    std::optional<int> m_exitCode;
};

} // namespace Halden::Qm::Testing
