#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

// The host's own environment on Windows: every service is the system's own.
// The registry serves the hives (no hive files), the kernel names the mutexes,
// the drives are the system's, NLS renders dates and times, StandardRes.dll
// holds the string table. The prefix is the machine's common application data
// folder's Halden\Standard (made on first use); nothing of the library keeps
// state there today. Linux-only members (the name service, the login manager,
// hive files, machine.toml) answer as a host that has none of them.
class WindowsEnvironment : public Environment {
public:
    WindowsEnvironment();
    ~WindowsEnvironment() override;
    WindowsEnvironment(const WindowsEnvironment&) = delete;
    WindowsEnvironment& operator=(const WindowsEnvironment&) = delete;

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
    std::once_flag m_prefixMade;
    std::filesystem::path m_prefix;
    // One hive object per root and access, made on first use and shared.
    std::mutex m_hivesMutex;
    std::array<std::shared_ptr<RegistryHive>, 4> m_hives;
    std::shared_ptr<const MachineConfig> m_config;
    std::unique_ptr<LocaleService> m_locale;
    std::unique_ptr<DriveService> m_drives;
    std::unique_ptr<SecurityService> m_security;
    std::unique_ptr<SyncService> m_sync;
};

} // namespace Halden::Qm::System::Host
