#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "host/HostError.h"
#include "host/linux/ContainedPath.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/FileModes.h"
#include "host/linux/LinuxEnvironment.h"
#include "host/linux/StorageErrno.h"

namespace Halden::Qm::System::Host {

namespace {

// Writes all of content, going on after short writes; 0 or an errno value.
int writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int syncDescriptor(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

// The permission bits a replaced file may have: read and write.

// Whether the file has an access list beyond its mode (inherited at creation).
bool hasAccessList(int fd) { return ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0; }

// A name for the new content beside the file: hidden, never a name the
// library gives a file of its own.
std::string temporaryName(const std::filesystem::path& file) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::array<char, 17> suffix{};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::uint64_t bits = random();
    for (std::size_t i = 0; i < 16; ++i, bits >>= 4) {
        suffix[i] = kDigits[bits & 0xF];
    }
    return "." + file.filename().string() + "." + suffix.data() + ".tmp";
}

// The new content's file until it takes the place of the old one. It is made
// without a name where the file system allows it (O_TMPFILE), so that a writer
// killed while writing or flushing leaves nothing behind; it gets its name just
// before the rename. A named one that never took the file's place is removed.
class NewContent {
public:
    NewContent(const FileDescriptor& directory, const std::filesystem::path& file, FileSharing sharing)
        : m_directory(directory), m_file(file) {
        // Never set-id, sticky or executable, whatever the file being
        // replaced had.
        const mode_t bits = FileModeOf(sharing);
        m_fd = FileDescriptor(::openat(directory.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, bits));
        if (!m_fd.IsOpen()) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                ThrowErrno(errno, "cannot create the new content of", file);
            }
            createNamed(bits);
        }
        // A folder with a default access list gave the file its inherited
        // entries, limited by bits; a mode set now would narrow them through
        // the mask. Without one, the umask narrowed the mode given at creation.
        if (!hasAccessList(m_fd.Get()) && ::fchmod(m_fd.Get(), bits) != 0) {
            ThrowErrno(errno, "cannot set the mode of the new content of", file);
        }
    }
    NewContent(const NewContent&) = delete;
    NewContent& operator=(const NewContent&) = delete;

    int Descriptor() const noexcept { return m_fd.Get(); }

    // Puts the new content in the file's place.
    void Commit() {
        if (m_name.text.empty()) {
            giveName();
        }
        const std::string target = m_file.filename().string();
        if (::renameat(m_directory.Get(), m_name.text.c_str(), m_directory.Get(), target.c_str()) != 0) {
            ThrowErrno(errno, "cannot replace", m_file);
        }
        m_name.text.clear();
    }

private:
    void createNamed(mode_t bits) {
        for (int attempt = 0;; ++attempt) {
            std::string name = temporaryName(m_file);
            m_fd = FileDescriptor(::openat(m_directory.Get(), name.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits));
            if (m_fd.IsOpen()) {
                m_name.text = std::move(name);
                return;
            }
            if (errno != EEXIST || attempt == 16) {
                ThrowErrno(errno, "cannot create the new content of", m_file);
            }
        }
    }

    // An unnamed file is linked by its /proc entry, which needs no privilege;
    // without /proc, by its descriptor (which needs CAP_DAC_READ_SEARCH).
    void giveName() {
        const std::string procEntry = "/proc/self/fd/" + std::to_string(m_fd.Get());
        for (int attempt = 0;; ++attempt) {
            std::string name = temporaryName(m_file);
            int result =
                ::linkat(AT_FDCWD, procEntry.c_str(), m_directory.Get(), name.c_str(), AT_SYMLINK_FOLLOW);
            if (result != 0 && errno == ENOENT) {
                result = ::linkat(m_fd.Get(), "", m_directory.Get(), name.c_str(), AT_EMPTY_PATH);
            }
            if (result == 0) {
                m_name.text = std::move(name);
                return;
            }
            if (errno != EEXIST || attempt == 16) {
                ThrowErrno(errno, "cannot name the new content of", m_file);
            }
        }
    }

    // The name of the new content until it took the file's place; removed
    // however the replacement ends, a throwing constructor included.
    struct Name {
        const FileDescriptor& directory;
        std::string text;
        ~Name() {
            if (!text.empty()) {
                ::unlinkat(directory.Get(), text.c_str(), 0);
            }
        }
    };

    const FileDescriptor& m_directory;
    std::filesystem::path m_file;
    Name m_name{m_directory, {}}; // empty while the file has no name
    FileDescriptor m_fd;
};

// One storage operation on target, through the environment in force; perform
// returns an errno value or 0. A failure names the file being replaced.
template <typename Perform>
void runStorage(StorageOperation operation, const std::filesystem::path& target, const char* what,
                const std::filesystem::path& file, Perform perform) {
    const auto failure = Environment::Current().RunStorageOperation(
        operation, target, [&] { return StorageFailureOfErrno(perform()); });
    if (failure) {
        ThrowErrno(ErrnoOfStorageFailure(*failure), what, file);
    }
}

// A regular file opened for reading, beneath its drive's root when it is on
// one, with what fstat says of it in info; not open when nothing is there.
// Non-blocking, so that a FIFO put in the file's place cannot hold the open.
FileDescriptor openRegularFile(const std::filesystem::path& file, bool followLinks, struct stat& info) {
    const int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    FileDescriptor opened = OpenContained(file, flags);
    if (!opened.IsOpen()) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return opened;
        }
        if (errno == ELOOP && !followLinks) {
            throw HostError(HostErrorKind::Corrupt, file.string() + " is a symbolic link");
        }
        ThrowOpenError(errno, "cannot open", file);
    }
    if (::fstat(opened.Get(), &info) != 0) {
        ThrowErrno(errno, "cannot examine", file);
    }
    if (!S_ISREG(info.st_mode)) {
        throw HostError(HostErrorKind::Corrupt, file.string() + " is not a regular file");
    }
    return opened;
}

} // namespace

void LinuxEnvironment::ReplaceFile(const std::filesystem::path& file, std::string_view content,
                                   FileSharing sharing) {
    if (file.filename().empty() || file.filename() == "." || file.filename() == "..") {
        throw HostError(HostErrorKind::InvalidArgument,
                        "cannot replace " + file.string() + ": not a file name");
    }
    const std::filesystem::path directory = file.has_parent_path() ? file.parent_path() : ".";
    // Synced after the rename, so opened for reading, not as a path only.
    const FileDescriptor opened = OpenParentFolder(file, O_RDONLY);
    NewContent fresh(opened, file, sharing);
    runStorage(StorageOperation::Write, file, "cannot write", file,
               [&] { return writeAll(fresh.Descriptor(), content); });
    runStorage(StorageOperation::Sync, file, "cannot flush", file,
               [&] { return syncDescriptor(fresh.Descriptor()); });
    fresh.Commit();
    // The rename itself reaches the disk with the folder.
    runStorage(StorageOperation::Sync, directory, "cannot flush the folder after replacing", file,
               [&] { return syncDescriptor(opened.Get()); });
}

bool LinuxEnvironment::RemoveFile(const std::filesystem::path& file) {
    const std::filesystem::path name = LastName(file);
    const FileDescriptor parent = OpenContained(file.lexically_normal().parent_path(), O_PATH | O_DIRECTORY);
    if (parent.IsOpen() && ::unlinkat(parent.Get(), name.c_str(), 0) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    const int error = errno;
    throw HostError(KindOfErrno(error), "cannot remove " + file.string() + ": " + std::strerror(error));
}

std::filesystem::path LinuxEnvironment::ProgramFile() {
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        throw HostError(HostErrorKind::IoFailure, "cannot find the program's executable file");
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

std::optional<std::string> LinuxEnvironment::ReadFileStart(const std::filesystem::path& file,
                                                           std::size_t count, bool followLinks) {
    struct stat info {};
    const FileDescriptor opened = openRegularFile(file, followLinks, info);
    if (!opened.IsOpen()) {
        return std::nullopt;
    }
    // Sized by the file, grown if it grows while read.
    std::string text(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(info.st_size) + 1), '\0');
    std::size_t got = 0;
    while (got < count) {
        if (got == text.size()) {
            text.resize(std::min(count, got + std::max<std::size_t>(got, 4096)));
        }
        const ssize_t read = ::read(opened.Get(), text.data() + got, text.size() - got);
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "cannot read", file);
        }
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    text.resize(got);
    return text;
}

std::optional<FileEnd> LinuxEnvironment::ReadFileEnd(const std::filesystem::path& file, std::size_t count,
                                                     bool followLinks) {
    struct stat info {};
    const FileDescriptor opened = openRegularFile(file, followLinks, info);
    if (!opened.IsOpen()) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    FileEnd end;
    end.offset = size > count ? size - count : 0;
    end.bytes.resize(static_cast<std::size_t>(size - end.offset));
    std::size_t got = 0;
    while (got < end.bytes.size()) {
        const ssize_t read = ::pread(opened.Get(), end.bytes.data() + got, end.bytes.size() - got,
                                     static_cast<off_t>(end.offset + got));
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "cannot read", file);
        }
        if (read == 0) {
            break; // shrunk while read
        }
        got += static_cast<std::size_t>(read);
    }
    end.bytes.resize(got);
    return end;
}

} // namespace Halden::Qm::System::Host
