#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "host/Environment.h"
#include "host/FileDescriptor.h"
#include "host/HostError.h"
#include "host/SyncService.h"

// A named mutex is a robust, process-shared, recursive POSIX mutex in a file of
// <prefix>/objects/ that every process using it maps. Robust: when its owner
// dies the kernel hands it to the next waiter with EOWNERDEAD, which is what
// Windows reports as an abandoned mutex. The file is made and its mutex
// initialised under an flock of the file, and marked ready only afterwards, so
// two processes that open a new name at once never both initialise it and no
// one waits on an uninitialised mutex. Files stay once made (a mutex in use
// must never vanish); there is one per name ever used. The folder is shared by
// every user of the prefix (mode 1777, files 0666), as the log it serialises is.

namespace Halden::Qm::System::Host {

NamedMutex::~NamedMutex() = default;
SyncService::~SyncService() = default;

namespace {

constexpr std::uint32_t kReady = 0x4d555458; // "MUTX"
constexpr std::uint32_t kFolderMode = 01777;
constexpr std::uint32_t kFileMode = 0666;
constexpr std::size_t kLongestPlainName = 160;

struct SharedMutex {
    std::atomic<std::uint32_t> state;
    pthread_mutex_t mutex;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// A file name for an object name: letters, digits, '-' and '_' as they are,
// every other UTF-16 unit as %XXXX, so that every name has its own file. A
// long name keeps its start and adds a hash of the whole name; two long names
// that met on one file would only wait for each other, never share data.
std::string fileNameOf(std::u16string_view name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char16_t unit : name) {
        const bool plain = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                           (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_';
        if (plain) {
            encoded.push_back(static_cast<char>(unit));
        } else {
            encoded += {'%', kDigits[(unit >> 12) & 0xF], kDigits[(unit >> 8) & 0xF],
                        kDigits[(unit >> 4) & 0xF], kDigits[unit & 0xF]};
        }
    }
    if (encoded.size() > kLongestPlainName) {
        std::uint64_t hash = 14695981039346656037ULL; // FNV-1a over the UTF-16 units
        for (const char16_t unit : name) {
            hash = (hash ^ (unit & 0xFF)) * 1099511628211ULL;
            hash = (hash ^ (unit >> 8)) * 1099511628211ULL;
        }
        encoded.resize(kLongestPlainName);
        encoded.push_back('~');
        for (int shift = 60; shift >= 0; shift -= 4) {
            encoded.push_back(kDigits[(hash >> shift) & 0xF]);
        }
    }
    return encoded + ".mutex";
}

std::filesystem::path objectsFolder() {
    Environment& environment = Environment::Current();
    const std::filesystem::path folder = environment.Prefix() / "objects";
    environment.MakeDirectory(folder, kFolderMode);
    if (environment.Status(folder, false).type != FileStatus::Type::Directory) {
        throw HostError(HostErrorKind::Corrupt, folder.string() + " is not a folder");
    }
    return folder;
}

FileDescriptor openObjectFile(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (fd.IsOpen()) {
        // Every user of the prefix opens it; the umask narrowed the mode.
        if (::fchmod(fd.Get(), kFileMode) != 0) {
            ThrowErrno(errno, "cannot set the mode of", file);
        }
        return fd;
    }
    if (errno != EEXIST) {
        ThrowErrno(errno, "cannot create", file);
    }
    fd = FileDescriptor(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) {
        ThrowErrno(errno, "cannot open", file);
    }
    return fd;
}

// Holds an flock of the file for one scope.
class FileLock {
public:
    FileLock(int fd, const std::filesystem::path& file) : m_fd(fd) {
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ThrowErrno(errno, "cannot lock", file);
            }
        }
    }
    ~FileLock() { ::flock(m_fd, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

void initialise(SharedMutex& shared, const std::filesystem::path& file) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int error = pthread_mutex_init(&shared.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (error != 0) {
        ThrowErrno(error, "cannot initialise the mutex in", file);
    }
    shared.state.store(kReady, std::memory_order_release);
}

timespec deadlineAfter(std::chrono::milliseconds timeout) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto nanoseconds = static_cast<long long>(now.tv_nsec) + (timeout.count() % 1000) * 1'000'000;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(timeout.count() / 1000 + nanoseconds / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    return deadline;
}

class LinuxNamedMutex final : public NamedMutex {
public:
    explicit LinuxNamedMutex(std::filesystem::path file)
        : m_file(std::move(file)), m_fd(openObjectFile(m_file)) {
        struct stat info {};
        if (::fstat(m_fd.Get(), &info) != 0) {
            ThrowErrno(errno, "cannot examine", m_file);
        }
        if (!S_ISREG(info.st_mode)) {
            throw HostError(HostErrorKind::Corrupt, m_file.string() + " is not a regular file");
        }
        const FileLock locked(m_fd.Get(), m_file);
        if (::fstat(m_fd.Get(), &info) != 0) {
            ThrowErrno(errno, "cannot examine", m_file);
        }
        if (static_cast<std::size_t>(info.st_size) < sizeof(SharedMutex) &&
            ::ftruncate(m_fd.Get(), sizeof(SharedMutex)) != 0) {
            ThrowErrno(errno, "cannot size", m_file);
        }
        void* mapped =
            ::mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd.Get(), 0);
        if (mapped == MAP_FAILED) {
            ThrowErrno(errno, "cannot map", m_file);
        }
        m_shared = static_cast<SharedMutex*>(mapped);
        if (m_shared->state.load(std::memory_order_acquire) != kReady) {
            try {
                initialise(*m_shared, m_file);
            } catch (...) {
                ::munmap(m_shared, sizeof(SharedMutex));
                throw;
            }
        }
    }

    ~LinuxNamedMutex() override {
        for (; m_owned > 0; --m_owned) {
            pthread_mutex_unlock(&m_shared->mutex);
        }
        ::munmap(m_shared, sizeof(SharedMutex));
    }

    LinuxNamedMutex(const LinuxNamedMutex&) = delete;
    LinuxNamedMutex& operator=(const LinuxNamedMutex&) = delete;

    MutexWait Wait(std::chrono::milliseconds timeout) override {
        int result = 0;
        if (timeout.count() <= 0) {
            result = pthread_mutex_trylock(&m_shared->mutex);
        } else {
            const timespec deadline = deadlineAfter(timeout);
            do {
                result = pthread_mutex_clocklock(&m_shared->mutex, CLOCK_MONOTONIC, &deadline);
            } while (result == EINTR);
        }
        switch (result) {
        case 0:
            ++m_owned;
            return MutexWait::Acquired;
        case EOWNERDEAD:
            // The mutex is ours; what it guarded may be half done, which the
            // caller learns from the result.
            pthread_mutex_consistent(&m_shared->mutex);
            ++m_owned;
            return MutexWait::Abandoned;
        case EBUSY:
        case ETIMEDOUT:
            return MutexWait::TimedOut;
        default:
            ThrowErrno(result, "cannot wait for the mutex in", m_file);
        }
    }

    void Release() override {
        if (m_owned == 0) {
            throw HostError(HostErrorKind::InvalidArgument, "cannot release the mutex in " + m_file.string() +
                                                                ": not owned through this handle");
        }
        const int result = pthread_mutex_unlock(&m_shared->mutex);
        if (result != 0) {
            ThrowErrno(result, "cannot release the mutex in", m_file);
        }
        --m_owned;
    }

private:
    std::filesystem::path m_file;
    FileDescriptor m_fd;
    SharedMutex* m_shared = nullptr;
    int m_owned = 0;
};

class LinuxSyncService final : public SyncService {
public:
    std::unique_ptr<NamedMutex> OpenMutex(std::u16string_view name) override {
        return std::make_unique<LinuxNamedMutex>(objectsFolder() / fileNameOf(name));
    }
};

} // namespace

std::unique_ptr<SyncService> MakeLinuxSyncService() { return std::make_unique<LinuxSyncService>(); }

} // namespace Halden::Qm::System::Host
