/*
 * Provides the Linux host environment: file status and creation, bounded file reads, the machine
 * configuration, firmware and host names, and the locale, drive, security and sync services built
 * at construction. Its prefix holds the machine configuration and the folders other code finds
 * below it. The prefix comes from the constructor's argument, else from STANDARD_PREFIX, a build
 * default, or the user's data home. Prefix settles it once per object, making missing folders and
 * checking trust. Environment::Default returns one process-wide instance. Several methods go
 * through Environment::Current() rather than this object, so a substituted environment serves
 * those reads.
 */
#include "host/linux/LinuxEnvironment.h"
#include "host/linux/FileModes.h"
#include "host/linux/NameService.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "host/DriveService.h"
#include "host/HostError.h"
#include "host/LocaleService.h"
#include "host/MachineConfig.h"
#include "host/ModulePath.h"
#include "host/NeverDestroyed.h"
#include "host/ResourceModule.h"
#include "host/SecurityService.h"
#include "host/SyncService.h"
#include "host/linux/ContainedPath.h"
#include "host/linux/FileDescriptor.h"
#include "host/linux/Logind.h"
#include "host/linux/TrustedPath.h"
#include "host/linux/UserDataHome.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr const char* kMachineConfigFile = "machine.toml";
constexpr const char* kDmiProductName = "/sys/class/dmi/id/product_name";
constexpr std::size_t kMaxFirmwareText = 4096;

// Unset and empty both yield an empty path, which the caller treats as not given.
std::filesystem::path nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path configuredPrefix() {
    if (auto prefix = nonEmptyEnv("STANDARD_PREFIX"); !prefix.empty()) {
        if (!prefix.is_absolute()) {
            // A relative prefix is refused rather than resolved against the working directory.
            throw HostError(HostErrorKind::InvalidArgument,
                            "STANDARD_PREFIX must be an absolute path, not " + prefix.string());
        }
        return prefix;
    }
#ifdef STANDARD_DEFAULT_PREFIX
    // An installed build (the Debian packages) serves one machine-wide
    // prefix to every user, the one its writer service serves.
    return STANDARD_DEFAULT_PREFIX;
#endif
    // Relative values are ignored, as the base directory rules ask.
    return DataHome().value_or(std::filesystem::path("/.local/share")) / "halden-standard";
}

// Errors become a HostError whose kind comes from the errno, instead of a filesystem_error.
std::filesystem::path canonicalOf(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        throw HostError(KindOfErrno(error.value()),
                        "cannot resolve the prefix " + path.string() + ": " + error.message());
    }
    return resolved;
}

// The prefix made when missing and resolved without symbolic links (the hives
// refuse a link on their own path, and a home reached through one must still
// work), used only when it and every folder above it are root's or this
// user's and closed to other writers: else another user could choose the
// machine's drive map, pins and hives. Missing folders are made only below
// such a folder, mode 0755 whatever the umask allows beyond it.
std::filesystem::path settledPrefix(const std::filesystem::path& wanted) {
    const std::filesystem::path prefix = wanted.lexically_normal();
    std::filesystem::path existing = prefix;
    std::error_code error;
    // Walks up to the deepest part of the path that exists; has_relative_path stops the walk at
    // the root. For example, for /home/u/.local/share/halden-standard with only /home/u present,
    // existing ends as /home/u.
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path()) {
        existing = existing.parent_path();
    }
    if (existing != prefix) {
        // The existing ancestor is resolved and checked before any folder is made beneath it, so
        // nothing is created under a place the check refuses.
        std::filesystem::path made = canonicalOf(existing);
        CheckTrustedFolderPath(made, "the prefix's folder", true);
        // The missing names come out in order and are made one at a time. Skipping "" and "."
        // handles a trailing separator.
        for (const auto& name : prefix.lexically_relative(existing)) {
            if (name.empty() || name == ".") {
                continue;
            }
            made /= name;
            // EEXIST is accepted, so a folder that appeared between the exists test and mkdir does
            // not fail the call.
            if (::mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) {
                ThrowErrno(errno, "cannot create the prefix", made);
            }
        }
    }
    // The whole path is resolved again, so the returned prefix has no symbolic links and is
    // checked as a whole.
    std::filesystem::path resolved = canonicalOf(prefix);
    CheckTrustedFolderPath(resolved, "the prefix");
    return resolved;
}

FileStatus::Type typeOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileStatus::Type::Regular;
    }
    if (S_ISDIR(mode)) {
        return FileStatus::Type::Directory;
    }
    if (S_ISLNK(mode)) {
        return FileStatus::Type::Symlink;
    }
    if (S_ISSOCK(mode)) {
        return FileStatus::Type::Socket;
    }
    return FileStatus::Type::Other;
}

FileStatus statusOf(const struct stat& info) {
    FileStatus status;
    status.type = typeOf(info.st_mode);
    status.owner = AccountIdOf(info.st_uid);
    // Keeps only the permission, setuid, setgid and sticky bits; the file type goes to
    // status.type.
    status.mode = info.st_mode & 07777;
    status.volume = info.st_dev;
    status.fileId = info.st_ino;
    status.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds are combined into one signed 64-bit count of nanoseconds.
    status.modifiedNanoseconds =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return status;
}

} // namespace

Environment& Environment::Default() noexcept {
    // A function-local static is constructed on the first call, once, even under concurrent first
    // calls.
    static NeverDestroyed<LinuxEnvironment> linux;
    return linux.Get();
}

LinuxEnvironment::LinuxEnvironment()
    : m_locale(MakeLinuxLocaleService()), m_drives(MakeLinuxDriveService()),
      m_security(MakeLinuxSecurityService()), m_sync(MakeLinuxSyncService()) {}

LinuxEnvironment::LinuxEnvironment(std::filesystem::path prefix)
    : m_givenPrefix(std::move(prefix)), m_locale(MakeLinuxLocaleService()), m_drives(MakeLinuxDriveService()),
      m_security(MakeLinuxSecurityService()), m_sync(MakeLinuxSyncService()) {}

LocaleService& LinuxEnvironment::Locale() { return *m_locale; }
DriveService& LinuxEnvironment::Drives() { return *m_drives; }
SecurityService& LinuxEnvironment::Security() { return *m_security; }
SyncService& LinuxEnvironment::Sync() { return *m_sync; }

LinuxEnvironment::~LinuxEnvironment() = default;

std::filesystem::path LinuxEnvironment::Prefix() {
    // Settled and made once: the process environment names the machine when
    // the process starts, and a stat per call would be paid on every key.
    std::call_once(m_prefixMade, [this] {
        // value_or evaluates configuredPrefix even when a prefix was given. If the lambda throws,
        // call_once leaves the flag unset, so the next call tries again.
        m_prefix = settledPrefix(std::filesystem::absolute(m_givenPrefix.value_or(configuredPrefix())));
    });
    return m_prefix;
}

FileStatus LinuxEnvironment::Status(const std::filesystem::path& path, bool followLinks) {
    struct stat info {};
    const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) {
        // A missing path, or one that passes through a non-directory, gives a default FileStatus
        // rather than an error; callers test Exists().
        if (errno == ENOENT || errno == ENOTDIR) {
            return FileStatus{};
        }
        ThrowErrno(errno, "cannot examine", path);
    }
    return statusOf(info);
}

bool LinuxEnvironment::MakeDirectory(const std::filesystem::path& directory, FileSharing sharing) {
    const mode_t mode = DirectoryModeOf(sharing);
    // Working from an open parent folder keeps the mkdirat and the later openat on the same
    // directory entry.
    const FileDescriptor parent = OpenParentFolder(directory);
    const std::filesystem::path name = LastName(directory);
    if (::mkdirat(parent.Get(), name.c_str(), mode) != 0) {
        if (errno == EEXIST) {
            // false means the entry already exists; its mode and owner are left as they are.
            return false;
        }
        ThrowErrno(errno, "cannot create", directory);
    }
    // The umask narrowed the mode given to mkdir. Set on the folder itself,
    // never through a link put in its place since.
    const FileDescriptor made(
        ::openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.IsOpen() || ::fchmod(made.Get(), mode) != 0) {
        ThrowErrno(errno, "cannot set the mode of", directory);
    }
    return true;
}

bool LinuxEnvironment::CreateFile(const std::filesystem::path& file, FileSharing sharing) {
    const mode_t bits = FileModeOf(sharing);
    const FileDescriptor parent = OpenParentFolder(file);
    // O_EXCL together with O_NOFOLLOW refuses an existing file or a link in its place. The fchmod
    // that follows restores the mode bits the umask removed.
    const FileDescriptor created(::openat(parent.Get(), LastName(file).c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits));
    if (!created.IsOpen()) {
        if (errno == EEXIST) {
            return false;
        }
        ThrowErrno(errno, "cannot create", file);
    }
    if (::fchmod(created.Get(), bits) != 0) {
        ThrowErrno(errno, "cannot set the mode of", file);
    }
    return true;
}

bool LinuxEnvironment::CanWrite(const std::filesystem::path& path) {
    struct stat info {};
    // A directory needs search permission as well as write permission to take new entries.
    // AT_EACCESS tests with the effective ids.
    const bool directory = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return ::faccessat(AT_FDCWD, path.c_str(), directory ? (W_OK | X_OK) : W_OK, AT_EACCESS) == 0;
}

std::optional<std::string> LinuxEnvironment::ReadFile(const std::filesystem::path& file, std::size_t limit) {
    const FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!opened.IsOpen()) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        ThrowErrno(errno, "cannot open", file);
    }
    struct stat info {};
    if (::fstat(opened.Get(), &info) != 0) {
        ThrowErrno(errno, "cannot examine", file);
    }
    // Anything other than a regular file is reported as corrupt.
    if (!S_ISREG(info.st_mode)) {
        throw HostError(HostErrorKind::Corrupt, file.string() + " is not a regular file");
    }
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(opened.Get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "cannot read", file);
        }
        if (count == 0) {
            return text;
        }
        // The limit is checked before appending. With a limit of 4096, a 4097-byte file passes the
        // first 4096-byte read, then throws when the second read brings the total to 4097.
        if (text.size() + static_cast<std::size_t>(count) > limit) {
            throw HostError(HostErrorKind::Corrupt,
                            file.string() + " is larger than " + std::to_string(limit) + " bytes");
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

std::shared_ptr<const MachineConfig> LinuxEnvironment::MachineConfiguration() {
    // Both the reader and the prefix come from Environment::Current(), which may be a different
    // environment than this object.
    return m_config.Get(Environment::Current(), Environment::Current().Prefix() / kMachineConfigFile);
}

std::optional<std::string> LinuxEnvironment::FirmwareProductName() {
    std::optional<std::string> text;
    try {
        text = Environment::Current().ReadFile(kDmiProductName, kMaxFirmwareText);
    } catch (const HostError&) {
        return std::nullopt; // no firmware table to read (a container, another architecture)
    }
    if (!text) {
        return std::nullopt;
    }
    // Keeps only the first line, then trims trailing blanks, tabs and carriage returns. A text
    // made only of such characters becomes empty and yields nothing.
    text->erase(std::min(text->find('\n'), text->size()));
    const auto end = text->find_last_not_of(" \t\r");
    text->erase(end == std::string::npos ? 0 : end + 1);
    if (text->empty()) {
        return std::nullopt;
    }
    return text;
}

std::string LinuxEnvironment::ComputerName() {
    std::array<char, 256> name{};
    // Passing size - 1 keeps the last byte zero, because gethostname need not terminate a
    // truncated name.
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

bool LinuxEnvironment::IsLoginManagerReachable() { return Host::IsLoginManagerReachable(); }

int LinuxEnvironment::TakeShutdownDelayLock(std::string_view who, std::string_view why) {
    return Host::TakeShutdownDelayLock(who, why);
}

std::string LinuxEnvironment::EffectiveAccountId() { return AccountIdOf(::geteuid()); }

// gettid gives the kernel's id of the calling thread.
std::uint32_t LinuxEnvironment::CurrentThreadId() { return static_cast<std::uint32_t>(::gettid()); }

std::chrono::system_clock::time_point LinuxEnvironment::Now() { return std::chrono::system_clock::now(); }

std::chrono::milliseconds LinuxEnvironment::RegistryWriterTimeout() {
    // Every wait of a writer call (connect, send, reply) ends after this long,
    // so a hung service costs a caller seconds, not its life.
    return std::chrono::milliseconds(10'000);
}

std::filesystem::path LinuxEnvironment::OwnModuleFile() { return Host::OwnModuleFile(); }

std::string LinuxEnvironment::UserUiLocale() { return Host::UserUiLocale(); }

std::unique_ptr<ResourceModule> LinuxEnvironment::OpenStringTable(const std::filesystem::path& package,
                                                                  const std::string& locale) {
    return ResourceModule::Open(package, locale);
}

} // namespace Halden::Qm::System::Host
