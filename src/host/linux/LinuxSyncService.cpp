#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/NameHash.h"
#include "host/SyncService.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/Prefix.h"

// A named mutex is one byte of the prefix's lock file, <prefix>/objects/locks
// (see OpenObjectsFiles), which everyone but its owner opens read-only: its
// owner is who holds an open-file-description read lock on the byte. Read
// locks do not exclude one another, so a taker first takes the whole file's
// flock (which needs no write access either) as a short guard, looks whether
// any other description locks the byte, takes it when none does and lets the
// guard go. The kernel keeps both: nothing another user writes can touch
// them, and they go when their holder's last descriptor of the description
// closes, so the death of an owning process lets the next waiter go on. Each
// name hashes to a byte of a 2^62-byte range; two names that met on one byte
// would only wait for each other. Another user can hold a byte or the guard,
// as any process that records may, and so delay a wait to its timeout, never
// longer.
//
// Locks exclude open file descriptions, not threads, and Windows mutexes are
// owned by threads: a thread that owns a name may wait again through any
// handle. So the process keeps, per lock byte, which of its threads owns it
// and how often; only the first thread of the process to want it goes to the
// kernel, the others of the process wait on the process's own record.
//
// The kernel says nothing of how a lock ended. A mark byte per name (the low
// 64 KiB of the mark file, objects/marks) is set while the name is owned and
// cleared on release; a waiter that finds it set learns that the owner died.
// Anyone may write that file, so the mark can only ever make a waiter report
// a false abandonment (or miss one), never stall or break the lock.

namespace Halden::Qm::System::Host {

NamedMutex::~NamedMutex() = default;
SyncService::~SyncService() = default;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kLockBytes = 1ULL << 62;
constexpr unsigned kMarkBits = 16;
constexpr char kMarkOwned = 1;
constexpr char kMarkFree = 0;
// A timed wait polls the kernel lock (it has no timed blocking wait), with
// pauses that grow to a bound; a waiter also looks this often whether the
// owning thread of its own process is still alive.
constexpr auto kFirstPause = std::chrono::microseconds(200);
constexpr auto kLongestPause = std::chrono::milliseconds(5);
constexpr auto kOwnerLook = std::chrono::milliseconds(50);

bool threadAlive(pid_t thread) { return ::syscall(SYS_tgkill, ::getpid(), thread, 0) == 0 || errno != ESRCH; }

// One lock byte of one lock file.
struct LockKey {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t byte = 0;
    auto operator<=>(const LockKey&) const = default;
};

// One lock byte as this process has it.
struct Slot {
    pid_t owner = 0;                    // the owning thread, when count is not 0
    unsigned count = 0;                 // the owner's ownerships, through all handles
    std::uint64_t generation = 0;       // which hand-over; a handle counts only in its own
    bool taking = false;                // a thread of the process is waiting for the kernel lock
    unsigned waiters = 0;               // threads of the process waiting for the owner
    std::shared_ptr<ObjectsFiles> held; // the descriptions that hold the kernel lock
    off_t mark = 0;
};

// What the process holds, shared by the service and its handles.
struct ProcessLocks {
    std::mutex guard;
    std::condition_variable changed;
    std::map<LockKey, Slot> slots;
    std::uint64_t handOvers = 0; // numbers every slot's generations, never reused
    pid_t process = ::getpid();

    // A forked child holds none of its parent's locks (the descriptions it
    // inherited are the parent's, and must never be unlocked from here).
    void adoptProcess() {
        if (::getpid() != process) {
            slots.clear();
            process = ::getpid();
        }
    }

    void forgetIfIdle(const LockKey& key) {
        const auto found = slots.find(key);
        if (found != slots.end() && found->second.count == 0 && !found->second.taking &&
            found->second.waiters == 0) {
            slots.erase(found);
        }
    }
};

void writeMark(const ObjectsFiles& files, off_t mark, char value) {
    // Best effort: a lost mark only loses (or fakes) an abandonment report.
    if (files.marks.IsOpen()) {
        [[maybe_unused]] const ssize_t written = ::pwrite(files.marks.Get(), &value, 1, mark);
    }
}

bool readMark(const ObjectsFiles& files, off_t mark) {
    char value = kMarkFree;
    return files.marks.IsOpen() && ::pread(files.marks.Get(), &value, 1, mark) == 1 && value != kMarkFree;
}

// One open-file-description lock request on one byte: 0 or the error.
int lockByte(int fd, short type, std::uint64_t byte, int command = F_OFD_SETLK) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(byte);
    request.l_len = 1;
    if (::fcntl(fd, command, &request) != 0) {
        return errno;
    }
    // A look reports the lock that would stand in the way, if any.
    return command == F_OFD_GETLK && request.l_type != F_UNLCK ? EAGAIN : 0;
}

class LinuxNamedMutex final : public NamedMutex {
public:
    LinuxNamedMutex(std::shared_ptr<ProcessLocks> locks, std::u16string_view name)
        : m_locks(std::move(locks)), m_hash(HashOfName(name)), m_file(Prefix() / "objects" / "locks") {
        openLockFile();
    }

    ~LinuxNamedMutex() override {
        if (m_owned == 0 || ::getpid() != m_process) {
            return;
        }
        try {
            const std::lock_guard lock(m_locks->guard);
            const auto found = m_locks->slots.find(m_key);
            if (found != m_locks->slots.end() && found->second.generation == m_generation) {
                Slot& slot = found->second;
                slot.count -= std::min(slot.count, m_owned);
                if (slot.count == 0) {
                    unlockKernel(slot);
                }
            }
        } catch (...) {
            // The descriptor still closes with the handle.
        }
    }

    LinuxNamedMutex(const LinuxNamedMutex&) = delete;
    LinuxNamedMutex& operator=(const LinuxNamedMutex&) = delete;

    MutexWait Wait(std::chrono::milliseconds timeout) override {
        const Clock::time_point deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
        if (::getpid() != m_process) {
            openLockFile(); // a forked child's own description
        }
        const pid_t me = ::gettid();
        std::unique_lock lock(m_locks->guard);
        m_locks->adoptProcess();
        Slot& slot = m_locks->slots[m_key];
        if (slot.count > 0 && slot.owner == me) {
            ++slot.count;
            ownedNow(slot);
            return MutexWait::Acquired;
        }
        ++slot.waiters;
        for (;;) {
            if (slot.count > 0 && !threadAlive(slot.owner)) {
                // A thread of this process ended while owning it: the kernel
                // lock is still the process's, the ownership this thread's.
                --slot.waiters;
                handTo(slot, me, slot.held);
                return MutexWait::Abandoned;
            }
            if (slot.count == 0 && !slot.taking) {
                break;
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                --slot.waiters;
                return MutexWait::TimedOut;
            }
            m_locks->changed.wait_until(lock, std::min(deadline, now + kOwnerLook));
        }
        --slot.waiters;
        slot.taking = true;
        lock.unlock();
        bool taken = false;
        std::exception_ptr failure;
        try {
            taken = lockKernel(deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        slot.taking = false;
        m_locks->changed.notify_all();
        if (failure || !taken) {
            m_locks->forgetIfIdle(m_key);
            if (failure) {
                std::rethrow_exception(failure);
            }
            return MutexWait::TimedOut;
        }
        handTo(slot, me, m_files);
        const bool abandoned = readMark(*m_files, slot.mark);
        writeMark(*m_files, slot.mark, kMarkOwned);
        return abandoned ? MutexWait::Abandoned : MutexWait::Acquired;
    }

    void Release() override {
        const std::lock_guard lock(m_locks->guard);
        m_locks->adoptProcess();
        const auto found = m_locks->slots.find(m_key);
        if (m_owned == 0 || ::getpid() != m_process || found == m_locks->slots.end() ||
            found->second.generation != m_generation || found->second.owner != ::gettid()) {
            throw HostError(HostErrorKind::InvalidArgument,
                            "cannot release a named mutex of " + m_file.string() +
                                ": the calling thread does not own it through this handle");
        }
        --m_owned;
        if (--found->second.count == 0) {
            unlockKernel(found->second);
        }
    }

private:
    void openLockFile() {
        auto files = std::make_shared<ObjectsFiles>(OpenObjectsFiles());
        struct stat info {};
        if (::fstat(files->locks.Get(), &info) != 0) {
            ThrowErrno(errno, "cannot examine", m_file);
        }
        m_files = std::move(files);
        m_key = {info.st_dev, info.st_ino, m_hash & (kLockBytes - 1)};
        m_process = ::getpid();
        m_owned = 0;
    }

    // This thread owns the slot now, first of its owners.
    void handTo(Slot& slot, pid_t me, std::shared_ptr<ObjectsFiles> held) {
        slot.owner = me;
        slot.count = 1;
        slot.generation = ++m_locks->handOvers;
        slot.held = std::move(held);
        slot.mark = static_cast<off_t>(m_hash >> (64 - kMarkBits));
        ownedNow(slot);
    }

    void ownedNow(const Slot& slot) {
        if (m_generation != slot.generation) {
            m_owned = 0; // counted under an owner that is gone
        }
        m_generation = slot.generation;
        ++m_owned;
    }

    bool lockKernel(Clock::time_point deadline) {
        const int fd = m_files->locks.Get();
        Clock::duration pause = kFirstPause;
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Under the guard no other taker can come between the look
                // and the lock.
                int error = lockByte(fd, F_WRLCK, m_key.byte, F_OFD_GETLK);
                if (error == 0) {
                    error = lockByte(fd, F_RDLCK, m_key.byte);
                }
                ::flock(fd, LOCK_UN);
                if (error == 0) {
                    return true;
                }
                if (error != EAGAIN && error != EINTR) {
                    ThrowErrno(error, "cannot lock a byte of", m_file);
                }
            } else if (errno != EWOULDBLOCK && errno != EINTR) {
                ThrowErrno(errno, "cannot lock", m_file);
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::min(pause, deadline - now));
            pause = std::min<Clock::duration>(pause * 2, kLongestPause);
        }
    }

    // The process gives the byte back; with the guard held.
    void unlockKernel(Slot& slot) {
        const std::shared_ptr<ObjectsFiles> held = std::move(slot.held);
        slot.owner = 0;
        m_locks->changed.notify_all();
        int error = 0;
        if (held) {
            writeMark(*held, slot.mark, kMarkFree);
            error = lockByte(held->locks.Get(), F_UNLCK, m_key.byte);
        }
        m_locks->forgetIfIdle(m_key);
        if (error != 0) {
            ThrowErrno(error, "cannot unlock a byte of", m_file);
        }
    }

    std::shared_ptr<ProcessLocks> m_locks;
    std::uint64_t m_hash;
    std::filesystem::path m_file;
    std::shared_ptr<ObjectsFiles> m_files;
    LockKey m_key;
    pid_t m_process = 0;
    unsigned m_owned = 0; // ownerships taken through this handle
    std::uint64_t m_generation = 0;
};

class LinuxSyncService final : public SyncService {
public:
    std::unique_ptr<NamedMutex> OpenMutex(std::u16string_view name) override {
        return std::make_unique<LinuxNamedMutex>(m_locks, name);
    }

private:
    std::shared_ptr<ProcessLocks> m_locks = std::make_shared<ProcessLocks>();
};

} // namespace

std::unique_ptr<SyncService> MakeLinuxSyncService() { return std::make_unique<LinuxSyncService>(); }

} // namespace Halden::Qm::System::Host
