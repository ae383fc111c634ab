#include "host/linux/HiveSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/NameService.h"
#include "host/linux/SqliteDatabase.h"
#include "host/linux/StorageErrno.h"

namespace Halden::Qm::System::Host {

namespace {

// SQLite's file header: its change counter and the counter it is valid for
// lie in it, so equal headers (and sizes) mean equal content.
constexpr std::size_t kHeaderBytes = 100;
constexpr std::size_t kCopyChunk = 1 << 20;

std::filesystem::path directoryOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

[[noreturn]] void failPublishing(const std::filesystem::path& hive, HostErrorKind kind, int error,
                                 const std::string& what) {
    throw HostError(kind, "the registry hive " + hive.string() + ": its copy for other users " +
                              SnapshotFile(hive).string() + " cannot be published: " + what +
                              (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
}

[[noreturn]] void failPublishing(const std::filesystem::path& hive, int error, const std::string& what) {
    failPublishing(hive, KindOfErrno(error), error, what);
}

// A name for the copy being made, unique among publishers of any process.
std::string temporaryName(const std::filesystem::path& snapshot) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "." + snapshot.filename().string() + ".";
    for (const std::uint8_t byte : Environment::Current().NewGuid()) {
        name += kHex[byte >> 4];
        name += kHex[byte & 0xF];
    }
    return name + ".tmp";
}

// The copy being made. Where the file system allows, it has no name until it
// is whole (a publisher killed meanwhile leaves nothing behind); it is then
// linked under a temporary name and renamed into place. A name it was given
// is removed again unless the rename put it in place.
class TemporaryCopy {
public:
    TemporaryCopy(const std::filesystem::path& hive, int directory, std::string name)
        : m_hive(hive), m_directory(directory), m_name(std::move(name)) {
        // An unnamed file is named through /proc when whole.
        if (::access("/proc/self/fd", X_OK) == 0) {
            m_file = FileDescriptor(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        }
        if (!m_file.IsOpen()) {
            // No unnamed files here: private and named until it is whole;
            // no link is followed, no file is reused.
            m_file = FileDescriptor(::openat(directory, m_name.c_str(),
                                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            m_named = m_file.IsOpen();
        }
        if (!m_file.IsOpen()) {
            failPublishing(m_hive, errno, "a new file cannot be made beside it");
        }
    }
    ~TemporaryCopy() {
        if (m_named && !m_placed) {
            ::unlinkat(m_directory, m_name.c_str(), 0);
        }
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    int Fd() const noexcept { return m_file.Get(); }

    void PutInPlace(const std::filesystem::path& snapshotName) {
        if (!m_named) {
            const std::string byDescriptor = "/proc/self/fd/" + std::to_string(m_file.Get());
            if (::linkat(AT_FDCWD, byDescriptor.c_str(), m_directory, m_name.c_str(), AT_SYMLINK_FOLLOW) !=
                0) {
                failPublishing(m_hive, errno, "it cannot be given a name");
            }
            m_named = true;
        }
        if (::renameat(m_directory, m_name.c_str(), m_directory, snapshotName.c_str()) != 0) {
            failPublishing(m_hive, errno, "it cannot be put in place");
        }
        m_placed = true;
    }

private:
    const std::filesystem::path& m_hive;
    int m_directory;
    std::string m_name;
    FileDescriptor m_file;
    bool m_named = false;
    bool m_placed = false;
};

// Runs one write or sync of the copy through the environment, as the hives'
// own storage does, so that a host can fail it.
void storage(const std::filesystem::path& hive, StorageOperation operation,
             const std::function<int()>& call) {
    const std::filesystem::path snapshot = SnapshotFile(hive);
    const auto failure = Environment::Current().RunStorageOperation(
        operation, snapshot, [&] { return StorageFailureOfErrno(call()); });
    if (failure) {
        failPublishing(hive, failure->kind, ErrnoOfStorageFailure(*failure),
                       operation == StorageOperation::Sync ? "syncing it failed" : "writing it failed");
    }
}

// 0 when every byte was written, else the errno value.
int writeAll(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return 0;
}

} // namespace

std::filesystem::path SnapshotFile(const std::filesystem::path& hive) { return hive.string() + "-snapshot"; }

void PublishSnapshot(SqliteDatabase& live) {
    const std::filesystem::path& hive = live.File();
    const std::filesystem::path snapshot = SnapshotFile(hive);
    const FileDescriptor directory(
        ::open(directoryOf(hive).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!directory.IsOpen()) {
        failPublishing(hive, errno, "its folder cannot be opened");
    }
    TemporaryCopy copy(hive, directory.Get(), temporaryName(snapshot));
    const std::int64_t size = live.FileSize();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(size, kCopyChunk)));
    for (std::int64_t offset = 0; offset < size;) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, kCopyChunk));
        live.ReadFile(offset, std::span<std::uint8_t>(buffer.data(), chunk));
        storage(hive, StorageOperation::Write,
                [&] { return writeAll(copy.Fd(), buffer.data(), chunk, static_cast<off_t>(offset)); });
        offset += static_cast<std::int64_t>(chunk);
    }
    storage(hive, StorageOperation::Sync, [&] { return ::fsync(copy.Fd()) == 0 ? 0 : errno; });
    if (::fchmod(copy.Fd(), 0644) != 0) {
        failPublishing(hive, errno, "it cannot be opened to readers");
    }
    copy.PutInPlace(snapshot.filename());
    // The rename itself must survive a crash before the write is acknowledged.
    storage(hive, StorageOperation::Sync, [&] { return ::fsync(directory.Get()) == 0 ? 0 : errno; });
}

bool IsSnapshotCurrent(SqliteDatabase& live) {
    const std::filesystem::path& hive = live.File();
    struct stat hiveStatus {};
    if (::stat(hive.c_str(), &hiveStatus) != 0) {
        return false;
    }
    const FileDescriptor file(
        ::open(SnapshotFile(hive).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & 07777) != 0644 || (status.st_uid != hiveStatus.st_uid && status.st_uid != 0)) {
        return false;
    }
    const std::int64_t size = live.FileSize();
    if (status.st_size != size) {
        return false;
    }
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size, kHeaderBytes));
    std::array<std::uint8_t, kHeaderBytes> published{};
    std::array<std::uint8_t, kHeaderBytes> current{};
    if (::pread(file.Get(), published.data(), count, 0) != static_cast<ssize_t>(count)) {
        return false;
    }
    live.ReadFile(0, std::span<std::uint8_t>(current.data(), count));
    return published == current;
}

bool IsTrustedSnapshot(const FileStatus& snapshot, const FileStatus& hive) {
    return hive.type == FileStatus::Type::Regular && snapshot.type == FileStatus::Type::Regular &&
           (snapshot.owner == hive.owner || snapshot.owner == kRootAccountId) && (snapshot.mode & 022) == 0;
}

void CloseHiveToOthers(const std::filesystem::path& hive) {
    for (const std::filesystem::path& file : {hive, std::filesystem::path(hive.string() + "-journal")}) {
        // A path descriptor: closing it never drops a lock this process holds
        // on the file, as closing a descriptor opened for reading would.
        const FileDescriptor opened(::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!opened.IsOpen() || ::fstat(opened.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_nlink != 1 || (status.st_mode & 077) == 0) {
            continue; // missing, a link, or not a hive file: opening it reports that
        }
        const mode_t mode = status.st_mode & 07700;
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(opened.Get());
        if (::chmod(byDescriptor.c_str(), mode) == 0) {
            continue;
        }
        int error = errno;
        if (error == ENOENT) {
            // No /proc: the path, once it is seen to be the same file still.
            struct stat again {};
            error = ::lstat(file.c_str(), &again) == 0 && again.st_dev == status.st_dev &&
                            again.st_ino == status.st_ino && ::chmod(file.c_str(), mode) == 0
                        ? 0
                        : EAGAIN;
        }
        if (error != 0) {
            throw HostError(KindOfErrno(error), "the registry hive " + hive.string() + ": " + file.string() +
                                                    " cannot be closed to other users (" +
                                                    std::strerror(error) + ")");
        }
    }
}

} // namespace Halden::Qm::System::Host
