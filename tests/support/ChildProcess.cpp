/*
 * Forks children that run a callable and exit with its result, waits for them and turns a wait
 * status into one code, and drops a child's privileges to nobody.
 */
#include "support/ChildProcess.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "System/Exception.h"

namespace Halden::Qm::Testing {

pid_t StartChild(const std::function<int()>& body) {
    // Flushing before fork keeps buffered output from being written out by both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child != 0) {
        return child;
    }
    int code = 125;
    try {
        code = body();
    } catch (const System::Exception& error) {
        std::fprintf(stderr, "child %d: %s\n", static_cast<int>(getpid()),
                     error.GetMessageW().ToUtf8().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "child %d: %s\n", static_cast<int>(getpid()), error.what());
    } catch (...) {
        std::fprintf(stderr, "child %d: unknown exception\n", static_cast<int>(getpid()));
    }
    std::fflush(nullptr);
    // _exit skips static destructors and atexit handlers, so nothing of the parent's copied state
    // is torn down in the child; that is why the flush above is needed.
    _exit(code);
}

int WaitChild(pid_t child) {
    if (child < 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunInChild(const std::function<int()>& body) { return WaitChild(StartChild(body)); }

bool BecomeNobodyInUsers() {
    const group* users = getgrnam("users");
    if (users == nullptr) {
        return false;
    }
    const gid_t groups[] = {users->gr_gid};
    // Groups go first: once setuid drops root, setgroups and setgid are refused. The geteuid check
    // confirms the switch held.
    return setgroups(1, groups) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() == kNobody;
}

bool BecomeNobody() {
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() == kNobody;
}

} // namespace Halden::Qm::Testing
