/*
 * Runs a program to its end with posix_spawn and collects its stdout, its stderr and its exit
 * status. The child gets this process's environment with setEnv's names replaced, or removed when
 * the value is empty. Its stdin is /dev/null. Both pipes are drained together through poll until
 * each reaches end of file, so a child filling one pipe cannot stall. Only then is the child
 * reaped.
 */
#include "support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace Halden::Qm::Testing {

namespace {

// For example, {"HOME": "/x", "LANG": ""} drops every HOME and LANG entry, then adds only HOME=/x.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& setEnv) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item(*entry);
        const std::string name = item.substr(0, item.find('='));
        if (setEnv.find(name) == setEnv.end()) {
            result.push_back(item);
        }
    }
    for (const auto& [name, value] : setEnv) {
        if (!value.empty()) {
            result.push_back(name + "=" + value);
        }
    }
    return result;
}

// The pointers point into items, which must outlive the spawn unchanged. The list ends with the
// null that posix_spawn needs.
std::vector<char*> pointers(std::vector<std::string>& items) {
    std::vector<char*> result;
    for (auto& item : items) {
        result.push_back(item.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& setEnv) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes are close-on-exec, so only the dup2 copies on descriptors 1 and 2 survive in the
    // child.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto env = environmentWith(setEnv);
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(env);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write ends lets read reach end of file once the child has exited.
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
    std::array<pollfd, 2> fds{pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // Zero means end of file, and an error closes the pipe the same way. The loop ends
            // when both pipes are closed.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus the signal number; for example, SIGKILL gives
    // 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace Halden::Qm::Testing
