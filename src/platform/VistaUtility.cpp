/*
 * Wraps operating-system calls that exist only from Windows Vista on. Each user32 wrapper first
 * checks the cached version and then looks up the entry point at run time. It answers false or
 * null when either check fails, and calls nothing. The SLM check skips the version test: it
 * creates a component from a class and interface identifier and calls its query directly.
 */
#include "Standard/VistaUtility.h"

#include "host/Components.h"
#include "host/User32.h"
#include "platform/VersionCache.h"

namespace Halden::Qm::Standard {

namespace {

constexpr std::uint32_t kVistaMajorVersion = 6;

// GUID_SYSTEM_AWAYMODE {98A7F580-01F7-48AA-9C0F-44352C29E5C0}
constexpr System::Host::Guid kAwayModeSetting{
    0x98A7F580, 0x01F7, 0x48AA, {0x9C, 0x0F, 0x44, 0x35, 0x2C, 0x29, 0xE5, 0xC0}};

constexpr const char16_t* kSlmCheckClass = u"{ED4A3480-A327-48CB-A1CF-FBCAEEC7E70D}";
constexpr const char16_t* kSlmCheckInterface = u"{14AF8F3E-C3E4-4FE6-96D7-46B3051B7BB8}";

} // namespace

bool VistaUtility::IsWinVistaOrNewer() {
    const CachedOsVersion version = GetCachedOsVersion();
    // Both the NT platform id and a major version of at least 6 are needed. A failed version read
    // answers zeros, so it counts as older.
    return version.platform == kPlatformWin32Nt && version.major >= kVistaMajorVersion;
}

bool VistaUtility::ShutdownBlockReasonCreate(System::Win32::HWND window, const char16_t* reason) {
    if (!IsWinVistaOrNewer()) {
        return false;
    }
    const auto create = System::Host::FindUser32EntryPoints().ShutdownBlockReasonCreate;
    if (create == nullptr) {
        return false;
    }
    // Only a return of exactly 1 counts as success; any other nonzero result answers false.
    return create(window, reason) == 1;
}

bool VistaUtility::ShutdownBlockReasonDestroy(System::Win32::HWND window) {
    if (!IsWinVistaOrNewer()) {
        return false;
    }
    const auto destroy = System::Host::FindUser32EntryPoints().ShutdownBlockReasonDestroy;
    if (destroy == nullptr) {
        return false;
    }
    return destroy(window) == 1;
}

void* VistaUtility::RegisterAwayModeNotification(void* recipient, std::uint32_t flags) {
    if (!IsWinVistaOrNewer()) {
        return nullptr;
    }
    const auto registerNotification = System::Host::FindUser32EntryPoints().RegisterPowerSettingNotification;
    if (registerNotification == nullptr) {
        return nullptr;
    }
    // The away-mode setting's identifier is passed by address. The returned handle is what
    // UnregisterAwayModeNotification takes, and it is null when the registration could not be
    // attempted.
    return registerNotification(recipient, &kAwayModeSetting, flags);
}

bool VistaUtility::UnregisterAwayModeNotification(void* handle) {
    // A null handle, which RegisterAwayModeNotification returns when it cannot register, is
    // refused before any lookup.
    if (!IsWinVistaOrNewer() || handle == nullptr) {
        return false;
    }
    const auto unregisterNotification =
        System::Host::FindUser32EntryPoints().UnregisterPowerSettingNotification;
    if (unregisterNotification == nullptr) {
        return false;
    }
    // Unlike the shutdown-block calls, any nonzero result counts as success here.
    return unregisterNotification(handle) != 0;
}

bool VistaUtility::IsAdministratorPrivilegeRequiredForSlm() {
    System::Host::ComponentObject component;
    // A negative result or an empty object both answer false, so a machine that cannot create the
    // component reads as not needing administrator rights.
    if (System::Host::CreateComponent(kSlmCheckClass, kSlmCheckInterface, component) < 0 || !component) {
        return false;
    }
    StandardUnknown* object = component.Get();
    // The object's table begins with the unknown functions; the query follows them.
    const auto* table = reinterpret_cast<const StandardQueryTable*>(object->table);
    // True only when the query returns S_OK; any other success or failure code answers false.
    return table->Query(object) == System::Win32::S_OK;
}

} // namespace Halden::Qm::Standard
