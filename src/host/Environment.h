#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "System/Win32/Types.h"
#include "host/HostError.h"

namespace Halden::Qm::System::Host {

class ComponentObject;
class DriveService;
class IQmRsRegistryWriter;
class LocaleService;
class MachineConfig;
class RegistryHive;
class ResourceModule;
class SecurityService;
class SyncService;

// What the host tells of one file (lstat or stat; on Windows, of a handle
// opened on it).
struct FileStatus {
    enum class Type { Missing, Regular, Directory, Symlink, Socket, Other };
    Type type = Type::Missing;
    std::string owner; // the owning account's id (AccountEntry::id); empty when it cannot be read
    // Access in the POSIX form: permission, set-id and sticky bits. Windows
    // keeps rights in access lists and answers 0644 or 0755 for a folder,
    // without the write bits for a read-only file.
    std::uint32_t mode = 0;
    std::uint64_t volume = 0; // the file system that holds it: device, or volume serial number
    std::uint64_t fileId = 0; // the file's own number on it: inode, or file index
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool Exists() const noexcept { return type != Type::Missing; }
    bool operator==(const FileStatus&) const = default;
};

// Who besides its owner and the administrators may use a file or directory
// the host makes. On Linux these are the modes in brackets; on Windows a new
// file or folder takes the access entries its folder passes on, and a private
// one has its own protected list instead: its owner, SYSTEM and the
// Administrators group.
enum class FileSharing {
    Private,       // no one else (0600; a directory 0700)
    ReadableByAll, // everyone may read it, and list a directory (0644; 0755)
    OpenToAll,     // everyone may write it; in a directory, add entries that
                   // only their owners may remove (0666; 01777, as /tmp)
};

// The last bytes of a file and where in the file they begin (0: the whole file).
struct FileEnd {
    std::string bytes;
    std::uint64_t offset = 0;
};

// The registry hives a process reaches by name.
enum class HiveName {
    Machine, // HKEY_LOCAL_MACHINE; HKEY_CLASSES_ROOT is its Software\Classes view
    User,    // HKEY_CURRENT_USER of the effective user
};

// A write, truncation or sync that the hives' storage engine makes to a hive
// file or its journal, or that replacing a file makes.
enum class StorageOperation { Write, Truncate, Sync };

// A storage operation that failed: its kind, and the system's own number for
// it (an errno value on Linux, a Win32 error on Windows), 0 when only the kind
// is known, as of a failure a test makes up.
struct StorageFailure {
    HostErrorKind kind = HostErrorKind::IoFailure;
    int systemCode = 0;
};

// One account as the host's account database knows it. id names it to the
// host, compared as text and never taken apart above the backend that made it:
// the user id in decimal on Linux, the SID's text ("S-1-5-21-...") on Windows.
struct AccountEntry {
    std::string name;
    std::string id;
};

// Every host service the library and its tools use, behind one object: the
// prefix, files and directories, the hives, machine facts and pins, process
// identity and accounts, the clock, the registry writer connection, components
// and the string table. Current() is the host's own implementation unless a
// ScopedEnvironment installed another; nothing in the library reaches the
// operating system for these services by another way, so a test can replace
// any of them (a full disk, a failed sync, a hung service) for its duration.
//
// Failures are HostError (host/HostError.h) unless a member says otherwise.
// Implementations are safe to call from many threads at once.
class Environment {
public:
    virtual ~Environment();

    // The environment in force for the process.
    static Environment& Current() noexcept;
    // The host's own environment (made on first use, never destroyed).
    static Environment& Default() noexcept;

    // -- The prefix: the directory of this machine's state, made on first use.
    virtual std::filesystem::path Prefix() = 0;

    // -- Files and directories. Those that act (make, replace, remove, read a
    // file's content, DOS attributes) resolve a path on a drive beneath the
    // drive's root: a link that leads out of the drive fails them
    // (AccessDenied), one that stays on it is followed.
    // Missing when nothing is there; followLinks chooses stat over lstat.
    virtual FileStatus Status(const std::filesystem::path& path, bool followLinks) = 0;
    // Makes one directory shared as asked; false when one already exists.
    virtual bool MakeDirectory(const std::filesystem::path& directory, FileSharing sharing) = 0;
    // Creates an empty regular file shared as asked, never through a symbolic
    // link; false when something already exists there.
    virtual bool CreateFile(const std::filesystem::path& file, FileSharing sharing) = 0;
    // Whether the effective user may write the file, or create and remove
    // entries in the directory.
    virtual bool CanWrite(const std::filesystem::path& path) = 0;
    // The whole content of a small file; nothing when it does not exist. A file
    // over limit bytes, or one that is not a regular file, is an error.
    virtual std::optional<std::string> ReadFile(const std::filesystem::path& file, std::size_t limit) = 0;
    // Replaces the whole content of a small file: the content goes to a new
    // file beside it, is flushed to disk and renamed over it, so the file holds
    // either its old or its new content whatever happens; a failure leaves no
    // new file behind. Writes and syncs go through RunStorageOperation. The
    // new file is shared as asked, whatever the old one was; on Linux, in a
    // folder with inheritable access entries it has those, limited by that.
    virtual void ReplaceFile(const std::filesystem::path& file, std::string_view content,
                             FileSharing sharing) = 0;
    // Removes a file (never a directory); false when nothing was there.
    virtual bool RemoveFile(const std::filesystem::path& file) = 0;
    // The executable file of the running program.
    virtual std::filesystem::path ProgramFile() = 0;
    // Up to count bytes from the start of a regular file (fewer when it is
    // shorter); nothing when it does not exist. Anything but a regular file,
    // or a symbolic link when followLinks is false, is an error.
    virtual std::optional<std::string> ReadFileStart(const std::filesystem::path& file, std::size_t count,
                                                     bool followLinks) = 0;
    // The same for the last count bytes, read through one open of the file.
    virtual std::optional<FileEnd> ReadFileEnd(const std::filesystem::path& file, std::size_t count,
                                               bool followLinks) = 0;
    // The DOS attributes of a file or directory (hidden 0x2, directory 0x10 ...)
    // kept as file servers on Linux keep them, in the extended attribute
    // user.DOSATTRIB; nothing when none are kept.
    virtual std::optional<std::uint32_t> DosAttributes(const std::filesystem::path& path) = 0;
    virtual void SetDosAttributes(const std::filesystem::path& path, std::uint32_t attributes) = 0;

    // -- Identifiers: a fresh random GUID, its 16 bytes in the order of its text.
    virtual std::array<std::uint8_t, 16> NewGuid() = 0;

    // -- Services of their own, each behind its interface: national-language
    // support, drives, access rights, named objects shared between processes.
    virtual LocaleService& Locale() = 0;
    virtual DriveService& Drives() = 0;
    virtual SecurityService& Security() = 0;
    virtual SyncService& Sync() = 0;

    // -- Storage under the hives and replaced files. perform runs the
    // operation and returns its failure, or nothing; the host's own
    // environment returns what perform returns, a test's may fail the
    // operation instead (a full disk, a failing device, a read-only disk).
    virtual std::optional<StorageFailure>
    RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<StorageFailure>()>& perform) = 0;

    // -- The hives. One open hive is shared by every caller of the process (and
    // opened again after a fork or when its file was replaced). A hive opened
    // writable throws AccessDenied when this process may not write it.
    virtual std::shared_ptr<RegistryHive> OpenHive(HiveName hive, bool writable) = 0;
    // A hive in a given file (the writer service and tests). Opened writable, a
    // missing file is created with mode 0644 (its directory must exist).
    virtual std::shared_ptr<RegistryHive> OpenHiveFile(const std::filesystem::path& file, bool writable) = 0;
    // Where the machine hive is kept.
    virtual std::filesystem::path MachineHiveFile() = 0;

    // -- Machine facts and pins.
    // The pins of machine.toml, read again only when the file changed.
    virtual std::shared_ptr<const MachineConfig> MachineConfiguration() = 0;
    // The firmware's product name (DMI), or nothing.
    virtual std::optional<std::string> FirmwareProductName() = 0;
    // This machine's name, or the empty text.
    virtual std::string ComputerName() = 0;
    // Whether the login manager answers, and a shutdown delay lock from it (a
    // descriptor that holds the lock until closed; -1 when none could be had).
    virtual bool IsLoginManagerReachable() = 0;
    virtual int TakeShutdownDelayLock(std::string_view who, std::string_view why) = 0;

    // -- Process identity and accounts.
    // Whether the process token counts as elevated (host/Token.h says what
    // that is on each system). Each backend defines it (on Linux over the
    // current environment's services, so a wrapper's files and pins apply);
    // a wrapper forwards it, and a test's wrapper may answer instead. Throws
    // HostError when the token cannot be read.
    virtual bool IsTokenElevated();
    // The id of the account the process acts as (its effective user; on
    // Windows the user of the thread's or else the process's token).
    virtual std::string EffectiveAccountId() = 0;
    virtual std::uint32_t CurrentThreadId() = 0;
    // From the name service (on Windows the account database and its
    // domain); nothing when it does not know the account.
    virtual std::optional<AccountEntry> AccountById(std::string_view id) = 0;
    virtual std::optional<AccountEntry> AccountByName(std::string_view name) = 0;
    // The entry of name in the machine's own account database (on Linux its
    // account file), whatever else the name service knows: only those
    // accounts are local to the machine.
    virtual std::optional<AccountEntry> LocalAccount(std::string_view name) = 0;
    // The names of the account's groups, its primary group included (on
    // Windows its local groups, directly or through others, and its global
    // groups).
    virtual std::vector<std::string> GroupNames(const AccountEntry& account) = 0;

    // -- The clock.
    virtual std::chrono::system_clock::time_point Now() = 0;

    // -- The registry writer service: a connection, made on the first call
    // that needs it; null when no service is there to connect to.
    virtual std::shared_ptr<IQmRsRegistryWriter> ConnectRegistryWriter() = 0;
    // How long one writer call may wait for the service.
    virtual std::chrono::milliseconds RegistryWriterTimeout() = 0;
    // The socket the service listens on.
    virtual std::filesystem::path RegistryWriterSocket() = 0;

    // -- Components registered under HKEY_CLASSES_ROOT\CLSID.
    virtual Win32::HRESULT CreateComponent(std::u16string_view clsid, std::u16string_view iid,
                                           ComponentObject& object) = 0;

    // -- The string table module: the library's own file, the user's UI
    // language, and a compiled string table (null when it cannot be opened).
    virtual std::filesystem::path OwnModuleFile() = 0;
    virtual std::string UserUiLocale() = 0;
    virtual std::unique_ptr<ResourceModule> OpenStringTable(const std::filesystem::path& package,
                                                            const std::string& locale) = 0;
};

// Forwards every call to another environment: a test derives from it and
// overrides the one service it replaces.
class EnvironmentWrapper : public Environment {
public:
    explicit EnvironmentWrapper(Environment& target) noexcept : m_target(target) {}
    Environment& Target() const noexcept { return m_target; }

    std::filesystem::path Prefix() override;
    FileStatus Status(const std::filesystem::path& path, bool followLinks) override;
    bool MakeDirectory(const std::filesystem::path& directory, FileSharing sharing) override;
    bool CreateFile(const std::filesystem::path& file, FileSharing sharing) override;
    bool CanWrite(const std::filesystem::path& path) override;
    std::optional<std::string> ReadFile(const std::filesystem::path& file, std::size_t limit) override;
    void ReplaceFile(const std::filesystem::path& file, std::string_view content,
                     FileSharing sharing) override;
    bool RemoveFile(const std::filesystem::path& file) override;
    std::filesystem::path ProgramFile() override;
    std::optional<std::string> ReadFileStart(const std::filesystem::path& file, std::size_t count,
                                             bool followLinks) override;
    std::optional<FileEnd> ReadFileEnd(const std::filesystem::path& file, std::size_t count,
                                       bool followLinks) override;
    std::optional<std::uint32_t> DosAttributes(const std::filesystem::path& path) override;
    void SetDosAttributes(const std::filesystem::path& path, std::uint32_t attributes) override;
    std::array<std::uint8_t, 16> NewGuid() override;
    LocaleService& Locale() override;
    DriveService& Drives() override;
    SecurityService& Security() override;
    SyncService& Sync() override;
    std::optional<StorageFailure>
    RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                        const std::function<std::optional<StorageFailure>()>& perform) override;
    std::shared_ptr<RegistryHive> OpenHive(HiveName hive, bool writable) override;
    std::shared_ptr<RegistryHive> OpenHiveFile(const std::filesystem::path& file, bool writable) override;
    std::filesystem::path MachineHiveFile() override;
    std::shared_ptr<const MachineConfig> MachineConfiguration() override;
    std::optional<std::string> FirmwareProductName() override;
    std::string ComputerName() override;
    bool IsLoginManagerReachable() override;
    int TakeShutdownDelayLock(std::string_view who, std::string_view why) override;
    bool IsTokenElevated() override;
    std::string EffectiveAccountId() override;
    std::uint32_t CurrentThreadId() override;
    std::optional<AccountEntry> AccountById(std::string_view id) override;
    std::optional<AccountEntry> AccountByName(std::string_view name) override;
    std::optional<AccountEntry> LocalAccount(std::string_view name) override;
    std::vector<std::string> GroupNames(const AccountEntry& account) override;
    std::chrono::system_clock::time_point Now() override;
    std::shared_ptr<IQmRsRegistryWriter> ConnectRegistryWriter() override;
    std::chrono::milliseconds RegistryWriterTimeout() override;
    std::filesystem::path RegistryWriterSocket() override;
    Win32::HRESULT CreateComponent(std::u16string_view clsid, std::u16string_view iid,
                                   ComponentObject& object) override;
    std::filesystem::path OwnModuleFile() override;
    std::string UserUiLocale() override;
    std::unique_ptr<ResourceModule> OpenStringTable(const std::filesystem::path& package,
                                                    const std::string& locale) override;

private:
    Environment& m_target;
};

// Makes environment the one in force for the life of the guard, then puts the
// previous one back. Guards nest; the environment must outlive its guard.
// Installed while no other thread of the process uses the library.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(Environment& environment) noexcept;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    Environment* m_previous;
};

} // namespace Halden::Qm::System::Host
