/*
 * Implements the host Environment on Windows: one process-wide instance, made on first use by
 * Default, owns the locale, drive, security and sync services built in its constructor and hands
 * out references to them. Prefix makes its folder under the common application-data folder once,
 * and OpenHive caches one registry hive object per root and access under a mutex. The other
 * members forward to Win32, COM or shared host helpers; those with nothing to do on Windows answer
 * empty, false or -1, or throw.
 */
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>
// The environment's members carry the names of the Windows macros.
#undef CreateFile

#include "host/windows/WindowsEnvironment.h"

#include <cwchar>

#include "host/Components.h"
#include "host/DriveService.h"
#include "host/HostError.h"
#include "host/LocaleService.h"
#include "host/MachineConfig.h"
#include "host/ModulePath.h"
#include "host/NeverDestroyed.h"
#include "host/RegistryHive.h"
#include "host/ResourceModule.h"
#include "host/SecurityService.h"
#include "host/SyncService.h"
#include "host/windows/ComComponents.h"
#include "host/windows/ComRegistryWriter.h"
#include "host/windows/WideText.h"
#include "host/windows/Win32Error.h"
#include "host/windows/WindowsDriveService.h"
#include "host/windows/WindowsLocaleService.h"
#include "host/windows/WindowsRegistryHive.h"
#include "host/windows/WindowsSecurityService.h"
#include "host/windows/WindowsSyncService.h"

namespace Halden::Qm::System::Host {

Environment& Environment::Default() noexcept {
    // A function-local static, so it is built once, thread-safely, on the first call, and every
    // later call returns the same object.
    static NeverDestroyed<WindowsEnvironment> windows;
    return windows.Get();
}

WindowsEnvironment::WindowsEnvironment()
    : m_config(std::make_shared<const MachineConfig>(MachineConfig::Parse({}, {}))),
      m_locale(MakeWindowsLocaleService()), m_drives(MakeWindowsDriveService()),
      m_security(MakeWindowsSecurityService()), m_sync(MakeWindowsSyncService()) {}

WindowsEnvironment::~WindowsEnvironment() = default;

std::filesystem::path WindowsEnvironment::Prefix() {
    // If the lambda throws, std::call_once leaves the flag unset and the next call tries again;
    // m_prefix is set only once both folders exist. With the folder at C:\ProgramData the prefix
    // becomes C:\ProgramData\Halden\Standard.
    std::call_once(m_prefixMade, [this] {
        wchar_t folder[MAX_PATH] = {};
        const HRESULT found =
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        if (FAILED(found)) {
            throw HostError(HostErrorKind::NotFound, "the common application data folder is unknown");
        }
        // Made name by name as every folder the library makes: a link or
        // junction planted on the way (users may make folders in the common
        // application data folder) is refused, never followed.
        std::filesystem::path prefix(folder);
        prefix /= L"Halden";
        // MakeDirectory's result is ignored: false only means the folder was already there, as on
        // every run after the first.
        MakeDirectory(prefix, FileSharing::ReadableByAll);
        prefix /= L"Standard";
        MakeDirectory(prefix, FileSharing::ReadableByAll);
        m_prefix = prefix;
    });
    return m_prefix;
}

std::array<std::uint8_t, 16> WindowsEnvironment::NewGuid() {
    GUID made{};
    const HRESULT result = CoCreateGuid(&made);
    if (FAILED(result)) {
        throw HostError(HostErrorKind::IoFailure,
                        "no GUID could be made: " +
                            Windows::Win32ErrorText(static_cast<std::uint32_t>(result)));
    }
    // The bytes in the order of the GUID's text: its first three fields are
    // numbers, most significant byte first there.
    std::array<std::uint8_t, 16> guid{};
    // Data1 0x12345678 gives bytes 12 34 56 78 (shifts of 24, 16, 8 and 0), Data2 0x9ABC gives 9A
    // BC, and Data4's eight bytes are copied as they are.
    for (int i = 0; i < 4; ++i) {
        guid[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(made.Data1 >> (24 - 8 * i));
    }
    guid[4] = static_cast<std::uint8_t>(made.Data2 >> 8);
    guid[5] = static_cast<std::uint8_t>(made.Data2);
    guid[6] = static_cast<std::uint8_t>(made.Data3 >> 8);
    guid[7] = static_cast<std::uint8_t>(made.Data3);
    for (std::size_t i = 0; i < 8; ++i) {
        guid[8 + i] = made.Data4[i];
    }
    return guid;
}

LocaleService& WindowsEnvironment::Locale() { return *m_locale; }
DriveService& WindowsEnvironment::Drives() { return *m_drives; }
SecurityService& WindowsEnvironment::Security() { return *m_security; }
SyncService& WindowsEnvironment::Sync() { return *m_sync; }

std::optional<StorageFailure>
WindowsEnvironment::RunStorageOperation(StorageOperation, const std::filesystem::path&,
                                        const std::function<std::optional<StorageFailure>()>& perform) {
    // Runs perform directly, without wrapping it; the operation and the file are not used here.
    return perform();
}

std::shared_ptr<RegistryHive> WindowsEnvironment::OpenHive(HiveName hive, bool writable) {
    // Slots: Machine read-only 0, Machine writable 1, any other hive 2, or 3 when writable. The
    // lock makes concurrent first calls share one object instead of each making its own.
    const std::size_t slot = (hive == HiveName::Machine ? 0U : 2U) + (writable ? 1U : 0U);
    const std::lock_guard lock(m_hivesMutex);
    if (!m_hives[slot]) {
        m_hives[slot] = MakeWindowsRegistryHive(hive, writable);
    }
    return m_hives[slot];
}

std::shared_ptr<RegistryHive> WindowsEnvironment::OpenHiveFile(const std::filesystem::path& file, bool) {
    // Always throws InvalidArgument, whatever the file and access asked.
    throw HostError(HostErrorKind::InvalidArgument,
                    "hive files are not used on Windows, where the registry keeps the hives: " +
                        Windows::Utf8(file.native()));
}

std::filesystem::path WindowsEnvironment::MachineHiveFile() {
    // Named in messages only: the machine hive is the registry's own.
    return L"HKEY_LOCAL_MACHINE";
}

std::shared_ptr<const MachineConfig> WindowsEnvironment::MachineConfiguration() { return m_config; }

// Always nullopt: no firmware product name is read on Windows.
std::optional<std::string> WindowsEnvironment::FirmwareProductName() { return std::nullopt; }

std::string WindowsEnvironment::ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    // On success length becomes the count of characters written, without the terminator, so the
    // view ends before it; a failure answers an empty name instead of throwing.
    if (!GetComputerNameW(name, &length)) {
        return {};
    }
    return Windows::Utf8(std::wstring_view(name, length));
}

bool WindowsEnvironment::IsLoginManagerReachable() { return false; }

// Returns -1 and takes no lock; both arguments are unused.
int WindowsEnvironment::TakeShutdownDelayLock(std::string_view, std::string_view) { return -1; }

std::uint32_t WindowsEnvironment::CurrentThreadId() { return GetCurrentThreadId(); }

std::chrono::system_clock::time_point WindowsEnvironment::Now() { return std::chrono::system_clock::now(); }

std::shared_ptr<IQmRsRegistryWriter> WindowsEnvironment::ConnectRegistryWriter() {
    return Windows::ConnectComRegistryWriter();
}

std::chrono::milliseconds WindowsEnvironment::RegistryWriterTimeout() {
    return std::chrono::milliseconds(10'000);
}

// Empty: the writer is reached through COM in ConnectRegistryWriter, not through a socket.
std::filesystem::path WindowsEnvironment::RegistryWriterSocket() { return {}; }

Win32::HRESULT WindowsEnvironment::CreateComponent(std::u16string_view clsid, std::u16string_view iid,
                                                   ComponentObject& object) {
    return Windows::CreateComComponent(clsid, iid, object);
}

std::filesystem::path WindowsEnvironment::OwnModuleFile() { return Host::OwnModuleFile(); }

std::string WindowsEnvironment::UserUiLocale() { return Host::UserUiLocale(); }

std::unique_ptr<ResourceModule> WindowsEnvironment::OpenStringTable(const std::filesystem::path& package,
                                                                    const std::string& locale) {
    return ResourceModule::Open(package, locale);
}

} // namespace Halden::Qm::System::Host
