/*
 * Starts a program with posix_spawn, its input from /dev/null and its output and error both going
 * into one file, then tracks it by pid. Running polls without blocking and Stop signals and
 * blocks. Whichever of them first reaps the child stores its code in m_status, and later calls
 * return that code without touching the pid again. Output rereads the file at each call.
 */
#include "support/BackgroundProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace Halden::Qm::Testing {

namespace {

// Gives the exit code, or 128 plus the signal: a child ended by SIGTERM (15) gives 143.
int statusCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

} // namespace

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::filesystem::path& outputFile)
    : m_outputFile(outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so fd 1 is already the file when it is copied to 2.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& item : argv) {
        pointers.push_back(item.data());
    }
    pointers.push_back(nullptr);
    // posix_spawn does not search PATH, and it returns the error number instead of setting errno.
    const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

bool BackgroundProcess::Running() {
    if (m_status >= 0) {
        return false;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = statusCode(status);
        return false;
    }
    return true;
}

int BackgroundProcess::Stop(int signal) {
    if (m_status < 0) {
        kill(m_pid, signal);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = statusCode(status);
    }
    return m_status;
}

std::string BackgroundProcess::Output() const {
    std::ifstream file(m_outputFile, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace Halden::Qm::Testing
