#pragma once

#include <sys/types.h>

#include <functional>

namespace Halden::Qm::Testing {

// Starts body in a forked child. The child never returns into the test: body's
// result, or 125 for an escaped exception (its text goes to stderr), is its exit
// code. Returns the child's process id, or -1 when fork failed.
pid_t StartChild(const std::function<int()>& body);

// Waits for a child: its exit code, 128 + the signal that ended it, or -1.
int WaitChild(pid_t child);

// StartChild and WaitChild in one.
int RunInChild(const std::function<int()>& body);

// In a child: become the unprivileged user nobody (uid and gid 65534). False
// when that is not possible.
bool BecomeNobody();

// The same, with the host group "users" (the built-in Users group) as a
// supplementary group: a limited user that the suite's folders are opened to.
bool BecomeNobodyInUsers();

inline constexpr unsigned kNobody = 65534;

} // namespace Halden::Qm::Testing
