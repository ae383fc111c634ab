#include "host/User32.h"

#include <windows.h>

#include <cstring>

namespace Halden::Qm::System::Host {

namespace {

// The entry points' own signatures (WINAPI: __stdcall on 32-bit x86, where
// the table's plain function pointers are cdecl, so the table holds the
// adapters below and never these).
using ShutdownBlockReasonCreateFunction = BOOL(WINAPI*)(HWND, LPCWSTR);
using ShutdownBlockReasonDestroyFunction = BOOL(WINAPI*)(HWND);
using RegisterPowerSettingNotificationFunction = HPOWERNOTIFY(WINAPI*)(HANDLE, LPCGUID, DWORD);
using UnregisterPowerSettingNotificationFunction = BOOL(WINAPI*)(HPOWERNOTIFY);

// The entry point of USER32 as the process has it loaded; USER32 is not
// loaded here (a process without windows has nothing to block or notify).
template <typename Function> Function entryPoint(const char* name) noexcept {
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, name)));
}

// The adapters look the entry point up again at each call: they are handed
// out only when it was found, and USER32 stays loaded once a process has it.

std::int32_t shutdownBlockReasonCreate(Win32::HWND window, const char16_t* reason) noexcept {
    const auto create = entryPoint<ShutdownBlockReasonCreateFunction>("ShutdownBlockReasonCreate");
    return create == nullptr ? 0 : create(window, reinterpret_cast<LPCWSTR>(reason));
}

std::int32_t shutdownBlockReasonDestroy(Win32::HWND window) noexcept {
    const auto destroy = entryPoint<ShutdownBlockReasonDestroyFunction>("ShutdownBlockReasonDestroy");
    return destroy == nullptr ? 0 : destroy(window);
}

void* registerPowerSettingNotification(void* recipient, const Guid* setting, std::uint32_t flags) noexcept {
    const auto registerNotification =
        entryPoint<RegisterPowerSettingNotificationFunction>("RegisterPowerSettingNotification");
    if (registerNotification == nullptr || setting == nullptr) {
        return nullptr;
    }
    // The same sixteen bytes, field by field, in the system's own GUID type.
    GUID guid{};
    guid.Data1 = setting->data1;
    guid.Data2 = setting->data2;
    guid.Data3 = setting->data3;
    static_assert(sizeof(guid.Data4) == sizeof(setting->data4));
    std::memcpy(guid.Data4, setting->data4.data(), sizeof(guid.Data4));
    return registerNotification(recipient, &guid, flags);
}

std::int32_t unregisterPowerSettingNotification(void* handle) noexcept {
    const auto unregisterNotification =
        entryPoint<UnregisterPowerSettingNotificationFunction>("UnregisterPowerSettingNotification");
    return unregisterNotification == nullptr ? 0 : unregisterNotification(handle);
}

} // namespace

User32EntryPoints FindUser32EntryPoints() noexcept {
    User32EntryPoints entries;
    if (entryPoint<ShutdownBlockReasonCreateFunction>("ShutdownBlockReasonCreate") != nullptr) {
        entries.ShutdownBlockReasonCreate = &shutdownBlockReasonCreate;
    }
    if (entryPoint<ShutdownBlockReasonDestroyFunction>("ShutdownBlockReasonDestroy") != nullptr) {
        entries.ShutdownBlockReasonDestroy = &shutdownBlockReasonDestroy;
    }
    if (entryPoint<RegisterPowerSettingNotificationFunction>("RegisterPowerSettingNotification") != nullptr) {
        entries.RegisterPowerSettingNotification = &registerPowerSettingNotification;
    }
    if (entryPoint<UnregisterPowerSettingNotificationFunction>("UnregisterPowerSettingNotification") !=
        nullptr) {
        entries.UnregisterPowerSettingNotification = &unregisterPowerSettingNotification;
    }
    return entries;
}

} // namespace Halden::Qm::System::Host
