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

// What the host tells of one file (lstat or stat).
struct FileStatus {
    enum class Type { Missing, Regular, Directory, Symlink, Socket, Other };
    Type type = Type::Missing;
    std::uint32_t owner = 0;
    std::uint32_t mode = 0; // permission bits, set-id and sticky bits
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool Exists() const noexcept { return type != Type::Missing; }
    bool operator==(const FileStatus&) const = default;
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
// file or its journal.
enum class StorageOperation { Write, Truncate, Sync };

// One local account as the name service knows it.
struct AccountEntry {
    std::string name;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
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
    // Makes one directory with exactly mode; false when one already exists.
    virtual bool MakeDirectory(const std::filesystem::path& directory, std::uint32_t mode) = 0;
    // Creates an empty regular file with exactly mode, never through a symbolic
    // link; false when something already exists there.
    virtual bool CreateFile(const std::filesystem::path& file, std::uint32_t mode) = 0;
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
    // new file has mode without set-id, sticky or execute bits; in a folder
    // with inheritable access entries it has those, limited by mode.
    virtual void ReplaceFile(const std::filesystem::path& file, std::string_view content,
                             std::uint32_t mode) = 0;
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

    // -- Storage under the hives. perform runs the operation and returns 0 or
    // an errno value; the host's own environment returns what perform returns,
    // a test's may fail the operation instead (ENOSPC, EIO, EROFS).
    virtual int RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                                    const std::function<int()>& perform) = 0;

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
    virtual std::uint32_t EffectiveUserId() = 0;
    virtual std::uint32_t CurrentThreadId() = 0;
    // From the name service; nothing when it does not know the account.
    virtual std::optional<AccountEntry> AccountByUid(std::uint32_t uid) = 0;
    virtual std::optional<AccountEntry> AccountByName(std::string_view name) = 0;
    // The entry of name in the machine's own account file, whatever else the
    // name service knows: only those accounts are local to the machine.
    virtual std::optional<AccountEntry> LocalAccount(std::string_view name) = 0;
    // The names of the account's groups, its primary group included.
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
    bool MakeDirectory(const std::filesystem::path& directory, std::uint32_t mode) override;
    bool CreateFile(const std::filesystem::path& file, std::uint32_t mode) override;
    bool CanWrite(const std::filesystem::path& path) override;
    std::optional<std::string> ReadFile(const std::filesystem::path& file, std::size_t limit) override;
    void ReplaceFile(const std::filesystem::path& file, std::string_view content,
                     std::uint32_t mode) override;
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
    int RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                            const std::function<int()>& perform) override;
    std::shared_ptr<RegistryHive> OpenHive(HiveName hive, bool writable) override;
    std::shared_ptr<RegistryHive> OpenHiveFile(const std::filesystem::path& file, bool writable) override;
    std::filesystem::path MachineHiveFile() override;
    std::shared_ptr<const MachineConfig> MachineConfiguration() override;
    std::optional<std::string> FirmwareProductName() override;
    std::string ComputerName() override;
    bool IsLoginManagerReachable() override;
    int TakeShutdownDelayLock(std::string_view who, std::string_view why) override;
    bool IsTokenElevated() override;
    std::uint32_t EffectiveUserId() override;
    std::uint32_t CurrentThreadId() override;
    std::optional<AccountEntry> AccountByUid(std::uint32_t uid) override;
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
