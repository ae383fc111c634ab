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

// One handle of a named mutex. As with a Windows mutex, a thread owns it: the
// owning thread may wait for it again, through this or any other handle of
// the name, and then releases it as often as it waited. One handle is used by
// one thread at a time; a handle destroyed while its thread still owns the
// mutex through it gives back what it took. The death of the owner (its
// process, or its thread) frees the mutex for the next waiter.
class NamedMutex {
public:
    virtual ~NamedMutex();
    // Waits at most timeout (zero: only tries) for the mutex. Throws
    // HostError when the prefix's lock file cannot be used.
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
    // Throws HostError when the prefix's lock file is missing and the calling
    // user may not make it, or cannot be trusted.
    virtual std::unique_ptr<NamedMutex> OpenMutex(std::u16string_view name) = 0;
};

// The host's own sync service: each mutex is a lock the kernel keeps on one
// byte of the prefix's lock file <prefix>/objects/locks (made by root or the
// prefix's owner only and written by no one, see OpenObjectsFiles), so
// nothing another user writes can hold or break it, and the death of its
// owner releases it to the next waiter. Which thread of the process owns
// which mutex is kept in the service. Abandonment is reported as well as it
// can be told (a mark that anyone may write: at worst a false report, never a
// wait).
std::unique_ptr<SyncService> MakeLinuxSyncService();

} // namespace Halden::Qm::System::Host
