#include "host/SystemInfo.h"

#include <windows.h>

#include <powrprof.h>
#include <wbemidl.h>

#include <string>

#include "host/windows/ComPointers.h"
#include "host/windows/Handles.h"
#include "host/windows/WideText.h"
#include "host/windows/WineHost.h"

namespace Halden::Qm::System::Host {

namespace {

using Windows::ComPointer;
using Windows::UniqueBstr;
using Windows::UniqueVariant;

// Power setting "require a password on wakeup" (GUID_CONSOLE_LOCK) in the
// settings group of settings without a group (NO_SUBGROUP_GUID).
constexpr GUID kNoSubgroup = {0xFEA3413E, 0x7E05, 0x4911, {0x9A, 0x71, 0x70, 0x03, 0x31, 0xF1, 0xC2, 0x94}};
constexpr GUID kConsoleLock = {0x0E796BDB, 0x100D, 0x47D6, {0xA2, 0xD5, 0xF7, 0xD2, 0xDA, 0xA5, 0x1F, 0x51}};
// The user part's GlobalFlags bit of the older power policy.
constexpr ULONG kEnablePasswordLogon = 0x04;

// The power functions are looked up when asked: those from Vista on are not
// among the library's imports, so the library still loads on older systems.
using PowerGetActiveSchemeFunction = DWORD(WINAPI*)(HKEY, GUID**);
using PowerReadValueIndexFunction = DWORD(WINAPI*)(HKEY, const GUID*, const GUID*, const GUID*, LPDWORD);
using GetCurrentPowerPoliciesFunction = BOOLEAN(WINAPI*)(PGLOBAL_POWER_POLICY, PPOWER_POLICY);
using RtlGetVersionFunction = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);

template <typename Function> Function lookUp(HMODULE module, const char* name) noexcept {
    // GetProcAddress gives a generic function pointer; the caller names the
    // entry point's real signature.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// powrprof.dll from the system folder only (never from the program's or the
// current folder).
Windows::UniqueModule loadPowerLibrary() {
    std::wstring path(MAX_PATH, L'\0');
    const UINT length = ::GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (length == 0 || length >= path.size()) {
        return {};
    }
    path.resize(length);
    path += L"\\powrprof.dll";
    return Windows::UniqueModule(::LoadLibraryW(path.c_str()));
}

// Vista and later: the active scheme's console-lock setting for the power
// source the machine runs on now.
std::optional<bool> consoleLockOnWakeup(PowerGetActiveSchemeFunction getActiveScheme,
                                        PowerReadValueIndexFunction readAc,
                                        PowerReadValueIndexFunction readDc) {
    GUID* scheme = nullptr;
    if (getActiveScheme(nullptr, &scheme) != ERROR_SUCCESS || scheme == nullptr) {
        return std::nullopt;
    }
    const Windows::UniqueLocal schemeMemory(scheme);
    SYSTEM_POWER_STATUS power{};
    const bool onBattery = ::GetSystemPowerStatus(&power) && power.ACLineStatus == 0;
    DWORD value = 0;
    const PowerReadValueIndexFunction read = onBattery ? readDc : readAc;
    if (read(nullptr, scheme, &kNoSubgroup, &kConsoleLock, &value) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value != 0;
}

// Before Vista: the password flag of the global power policy.
std::optional<bool> passwordLogonFlag(GetCurrentPowerPoliciesFunction getCurrentPolicies) {
    GLOBAL_POWER_POLICY global{};
    POWER_POLICY policy{};
    if (!getCurrentPolicies(&global, &policy)) {
        return std::nullopt;
    }
    return (global.user.GlobalFlags & kEnablePasswordLogon) != 0;
}

// The first Win32_ComputerSystem's Model that is text, or none. False when
// WMI cannot be asked. COM must be usable in the calling thread.
bool queryModel(std::optional<std::u16string>& model) {
    ComPointer<IWbemLocator> locator;
    if (FAILED(::CoCreateInstance(__uuidof(WbemLocator), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IWbemLocator), locator.ReceiveVoid()))) {
        return false;
    }
    const UniqueBstr space(L"\\\\.\\root\\cimv2");
    const UniqueBstr language(L"WQL");
    const UniqueBstr query(L"select * from Win32_ComputerSystem");
    if (!space || !language || !query) {
        return false;
    }
    ComPointer<IWbemServices> services;
    if (FAILED(locator->ConnectServer(space.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                      services.Receive()))) {
        return false;
    }
    // The services proxy calls WMI as this user, impersonation allowed.
    if (FAILED(::CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                   RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                   EOAC_NONE))) {
        return false;
    }
    ComPointer<IEnumWbemClassObject> results;
    if (FAILED(services->ExecQuery(language.Get(), query.Get(), WBEM_FLAG_FORWARD_ONLY, nullptr,
                                   results.Receive()))) {
        return false;
    }
    for (;;) {
        ComPointer<IWbemClassObject> system;
        ULONG returned = 0;
        if (FAILED(results->Next(0, 1, system.Receive(), &returned)) || returned == 0 || !system) {
            return true; // no further instance: the query ran
        }
        UniqueVariant value;
        if (SUCCEEDED(system->Get(L"Model", 0, value.Receive(), nullptr, nullptr)) &&
            value.Get().vt == VT_BSTR && value.Get().bstrVal != nullptr) {
            model = Windows::FromWide(
                std::wstring_view(value.Get().bstrVal, ::SysStringLen(value.Get().bstrVal)));
            return true;
        }
    }
}

} // namespace

std::optional<OsVersion> GetOsVersion() noexcept {
    try {
        // RtlGetVersion tells the version as it is; GetVersionExW answers what
        // the program's manifest declares it was made for (6.2 on later
        // systems for a program that declares nothing).
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (const auto rtlGetVersion =
                ntdll == nullptr ? nullptr : lookUp<RtlGetVersionFunction>(ntdll, "RtlGetVersion")) {
            RTL_OSVERSIONINFOW info{};
            info.dwOSVersionInfoSize = sizeof(info);
            if (rtlGetVersion(&info) == 0) {
                return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
                                 info.dwPlatformId};
            }
        }
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        if (!::GetVersionExW(&info)) {
            return std::nullopt;
        }
        return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId};
    } catch (...) {
        return std::nullopt;
    }
}

bool QueryMachineModel(std::optional<std::u16string>& model) noexcept {
    model.reset();
    try {
        const Windows::ComApartment apartment;
        if (!apartment.Ready()) {
            return false;
        }
        if (!queryModel(model)) {
            model.reset();
            return false;
        }
        return true;
    } catch (...) {
        model.reset();
        return false;
    }
}

std::optional<bool> IsPasswordOnResumeEnabled() noexcept {
    try {
        // Wine's power policy reads are stubs that end the process: there the
        // policy cannot be asked.
        if (Windows::IsRunningUnderWine()) {
            return std::nullopt;
        }
        const Windows::UniqueModule power = loadPowerLibrary();
        if (!power) {
            return std::nullopt;
        }
        const auto getActiveScheme =
            lookUp<PowerGetActiveSchemeFunction>(power.Get(), "PowerGetActiveScheme");
        const auto readAc = lookUp<PowerReadValueIndexFunction>(power.Get(), "PowerReadACValueIndex");
        const auto readDc = lookUp<PowerReadValueIndexFunction>(power.Get(), "PowerReadDCValueIndex");
        if (getActiveScheme != nullptr && readAc != nullptr && readDc != nullptr) {
            return consoleLockOnWakeup(getActiveScheme, readAc, readDc);
        }
        const auto getCurrentPolicies =
            lookUp<GetCurrentPowerPoliciesFunction>(power.Get(), "GetCurrentPowerPolicies");
        if (getCurrentPolicies == nullptr) {
            return std::nullopt;
        }
        return passwordLogonFlag(getCurrentPolicies);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace Halden::Qm::System::Host
