/*
 * Implements EnvironmentWrapper by passing every member straight to the target environment with
 * the same arguments, returning its result and letting any exception it throws pass up unchanged.
 * A test derives from the wrapper, overrides the services it replaces and installs it with a
 * ScopedEnvironment; everything else still reaches the target. The wrapper holds only a reference,
 * so the target must outlive it, and the target may itself be a wrapper, so replacements stack.
 */
#include "host/Environment.h"

#include "host/Components.h"
#include "host/MachineConfig.h"
#include "host/RegistryHive.h"
#include "host/RegistryWriterClient.h"
#include "host/ResourceModule.h"

namespace Halden::Qm::System::Host {

std::filesystem::path EnvironmentWrapper::Prefix() { return m_target.Prefix(); }

// followLinks goes through as given: choosing stat over lstat is the target's work, and a Missing
// status is returned, not thrown.
FileStatus EnvironmentWrapper::Status(const std::filesystem::path& path, bool followLinks) {
    return m_target.Status(path, followLinks);
}

bool EnvironmentWrapper::MakeDirectory(const std::filesystem::path& directory, FileSharing sharing) {
    return m_target.MakeDirectory(directory, sharing);
}

bool EnvironmentWrapper::CreateFile(const std::filesystem::path& file, FileSharing sharing) {
    return m_target.CreateFile(file, sharing);
}

bool EnvironmentWrapper::CanWrite(const std::filesystem::path& path) { return m_target.CanWrite(path); }

std::optional<std::string> EnvironmentWrapper::ReadFile(const std::filesystem::path& file,
                                                        std::size_t limit) {
    return m_target.ReadFile(file, limit);
}

void EnvironmentWrapper::ReplaceFile(const std::filesystem::path& file, std::string_view content,
                                     FileSharing sharing) {
    m_target.ReplaceFile(file, content, sharing);
}

bool EnvironmentWrapper::RemoveFile(const std::filesystem::path& file) { return m_target.RemoveFile(file); }

std::filesystem::path EnvironmentWrapper::ProgramFile() { return m_target.ProgramFile(); }

std::optional<std::string> EnvironmentWrapper::ReadFileStart(const std::filesystem::path& file,
                                                             std::size_t count, bool followLinks) {
    return m_target.ReadFileStart(file, count, followLinks);
}

std::optional<FileEnd> EnvironmentWrapper::ReadFileEnd(const std::filesystem::path& file, std::size_t count,
                                                       bool followLinks) {
    return m_target.ReadFileEnd(file, count, followLinks);
}

std::optional<std::uint32_t> EnvironmentWrapper::DosAttributes(const std::filesystem::path& path) {
    return m_target.DosAttributes(path);
}

void EnvironmentWrapper::SetDosAttributes(const std::filesystem::path& path, std::uint32_t attributes) {
    m_target.SetDosAttributes(path, attributes);
}

std::array<std::uint8_t, 16> EnvironmentWrapper::NewGuid() { return m_target.NewGuid(); }

// The service objects are the target's own, returned by reference; a test replacing one overrides
// its accessor and keeps the replacement alive as long as the wrapper.
LocaleService& EnvironmentWrapper::Locale() { return m_target.Locale(); }

DriveService& EnvironmentWrapper::Drives() { return m_target.Drives(); }

SecurityService& EnvironmentWrapper::Security() { return m_target.Security(); }

SyncService& EnvironmentWrapper::Sync() { return m_target.Sync(); }

// perform is handed on, not run here; an override may return a StorageFailure without calling it,
// to act as a full or failing disk.
std::optional<StorageFailure>
EnvironmentWrapper::RunStorageOperation(StorageOperation operation, const std::filesystem::path& file,
                                        const std::function<std::optional<StorageFailure>()>& perform) {
    return m_target.RunStorageOperation(operation, file, perform);
}

// The shared_ptr comes from the target, so callers through the wrapper and through the target
// share the same open hive.
std::shared_ptr<RegistryHive> EnvironmentWrapper::OpenHive(HiveName hive, bool writable) {
    return m_target.OpenHive(hive, writable);
}

std::shared_ptr<RegistryHive> EnvironmentWrapper::OpenHiveFile(const std::filesystem::path& file,
                                                               bool writable) {
    return m_target.OpenHiveFile(file, writable);
}

std::filesystem::path EnvironmentWrapper::MachineHiveFile() { return m_target.MachineHiveFile(); }

// No copy is taken: the configuration is the target's shared, read-only object, and reloading it
// when machine.toml changes stays with the target.
std::shared_ptr<const MachineConfig> EnvironmentWrapper::MachineConfiguration() {
    return m_target.MachineConfiguration();
}

std::optional<std::string> EnvironmentWrapper::FirmwareProductName() {
    return m_target.FirmwareProductName();
}

std::string EnvironmentWrapper::ComputerName() { return m_target.ComputerName(); }

bool EnvironmentWrapper::IsLoginManagerReachable() { return m_target.IsLoginManagerReachable(); }

// The descriptor belongs to the caller, who closes it to drop the lock; -1 passes through when the
// target had none.
int EnvironmentWrapper::TakeShutdownDelayLock(std::string_view who, std::string_view why) {
    return m_target.TakeShutdownDelayLock(who, why);
}

// Forwarding reaches the target's own answer; overriding this is how a test answers for elevation
// without reading a token.
bool EnvironmentWrapper::IsTokenElevated() { return m_target.IsTokenElevated(); }
std::string EnvironmentWrapper::EffectiveAccountId() { return m_target.EffectiveAccountId(); }

std::uint32_t EnvironmentWrapper::CurrentThreadId() { return m_target.CurrentThreadId(); }

std::optional<AccountEntry> EnvironmentWrapper::AccountById(std::string_view id) {
    return m_target.AccountById(id);
}

std::optional<AccountEntry> EnvironmentWrapper::AccountByName(std::string_view name) {
    return m_target.AccountByName(name);
}

std::optional<AccountEntry> EnvironmentWrapper::LocalAccount(std::string_view name) {
    return m_target.LocalAccount(name);
}

std::vector<std::string> EnvironmentWrapper::GroupNames(const AccountEntry& account) {
    return m_target.GroupNames(account);
}

std::chrono::system_clock::time_point EnvironmentWrapper::Now() { return m_target.Now(); }

// No connection is cached in the wrapper: each call asks the target, which makes the connection on
// first need and may return null.
std::shared_ptr<IQmRsRegistryWriter> EnvironmentWrapper::ConnectRegistryWriter() {
    return m_target.ConnectRegistryWriter();
}

std::chrono::milliseconds EnvironmentWrapper::RegistryWriterTimeout() {
    return m_target.RegistryWriterTimeout();
}

std::filesystem::path EnvironmentWrapper::RegistryWriterSocket() { return m_target.RegistryWriterSocket(); }

// object is the caller's holder, filled by the target: on success it owns the component reference,
// on failure it stays empty, and the HRESULT is the target's.
Win32::HRESULT EnvironmentWrapper::CreateComponent(std::u16string_view clsid, std::u16string_view iid,
                                                   ComponentObject& object) {
    return m_target.CreateComponent(clsid, iid, object);
}

std::filesystem::path EnvironmentWrapper::OwnModuleFile() { return m_target.OwnModuleFile(); }

std::string EnvironmentWrapper::UserUiLocale() { return m_target.UserUiLocale(); }

// Ownership of the string table module passes from target to caller through the unique_ptr; null
// means the target could not open it.
std::unique_ptr<ResourceModule> EnvironmentWrapper::OpenStringTable(const std::filesystem::path& package,
                                                                    const std::string& locale) {
    return m_target.OpenStringTable(package, locale);
}

} // namespace Halden::Qm::System::Host
