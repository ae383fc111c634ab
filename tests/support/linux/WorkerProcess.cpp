#include "support/WorkerProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace Halden::Qm::Testing {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// The child's id until it is waited for; a child still running when its
// owner goes is killed and reaped, never left behind.
struct WorkerProcess::Process {
    pid_t id = -1;

    ~Process() {
        if (id > 0) {
            ::kill(id, SIGKILL);
            int status = 0;
            while (::waitpid(id, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

namespace {

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

} // namespace

WorkerProcess::WorkerProcess(const std::string& name, const WorkerArguments& arguments)
    : m_process(std::make_unique<Process>()) {
    // The program itself, whatever its name on the command line; its
    // environment (STANDARD_PREFIX among it) and open standard streams pass on.
    static constexpr const char* kProgram = "/proc/self/exe";
    std::vector<std::string> words{kProgram, kWorkerOption, name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t id = -1;
    const int error = ::posix_spawn(&id, kProgram, nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        throw std::runtime_error("cannot start the worker " + name + ": " + std::strerror(error));
    }
    m_process->id = id;
}

WorkerProcess::~WorkerProcess() = default;

int WorkerProcess::Wait() {
    if (!m_exitCode) {
        int status = 0;
        pid_t waited = 0;
        while ((waited = ::waitpid(m_process->id, &status, 0)) < 0 && errno == EINTR) {
        }
        if (waited != m_process->id) {
            throw std::runtime_error(std::string("cannot wait for the worker: ") + std::strerror(errno));
        }
        m_process->id = -1;
        m_exitCode = exitCodeOf(status);
    }
    return *m_exitCode;
}

std::optional<int> WorkerProcess::WaitFor(std::chrono::milliseconds timeout) {
    // waitpid has no timeout: the child is looked at until the time is up.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!m_exitCode) {
        int status = 0;
        const pid_t waited = ::waitpid(m_process->id, &status, WNOHANG);
        if (waited < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("cannot wait for the worker: ") + std::strerror(errno));
        }
        if (waited == m_process->id) {
            m_process->id = -1;
            m_exitCode = exitCodeOf(status);
        } else if (std::chrono::steady_clock::now() >= end) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return m_exitCode;
}

void WorkerProcess::Kill() {
    if (!m_exitCode) {
        ::kill(m_process->id, SIGKILL);
    }
}

} // namespace Halden::Qm::Testing
