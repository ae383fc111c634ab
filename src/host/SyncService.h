#pragma once

#include <chrono>
#include <memory>
#include <string_view>

namespace Halden::Qm::System::Host {

// What a wait for a named mutex came to.
enum class MutexWait {
    Acquired,  // the calling thread owns the mutex
    Abandoned, // it owns it too: the previous owner ended without releasing it
    TimedOut,  // another owner held it for the whole wait
};

// One handle of a named mutex. A thread that owns the mutex may wait for it
// again and then releases it as often as it waited, as with a Windows mutex.
// One handle is used by one thread at a time; a handle destroyed while its
// thread still owns the mutex through it releases it.
class NamedMutex {
public:
    virtual ~NamedMutex();
    // Waits at most timeout (zero: only tries) for the mutex.
    virtual MutexWait Wait(std::chrono::milliseconds timeout) = 0;
    // Releases one ownership taken through this handle; an error when the
    // calling thread does not own the mutex through it.
    virtual void Release() = 0;
};

// Named kernel objects shared between processes: a named mutex lives in a
// namespace derived from the prefix, so two prefixes never share one. Names
// are compared exactly (case included), as Windows names kernel objects.
class SyncService {
public:
    virtual ~SyncService();
    // A handle of the named mutex, made unowned when no process has it yet.
    virtual std::unique_ptr<NamedMutex> OpenMutex(std::u16string_view name) = 0;
};

// The host's own sync service: each mutex is a robust process-shared POSIX
// mutex in a small file of <prefix>/objects/, so the death of its owner
// releases it to the next waiter, which learns that it was abandoned.
std::unique_ptr<SyncService> MakeLinuxSyncService();

} // namespace Halden::Qm::System::Host
