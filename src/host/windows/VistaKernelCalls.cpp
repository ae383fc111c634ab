#include "host/windows/VistaKernelCalls.h"

#include <winternl.h>

#include <array>
#include <cwctype>
#include <vector>

namespace Halden::Qm::System::Host::Windows {

namespace {

using CreateMutexExFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
using LcidToLocaleNameFunction = int(WINAPI*)(LCID, LPWSTR, int, DWORD);
using GetUserDefaultLocaleNameFunction = int(WINAPI*)(LPWSTR, int);
using LocaleNameToLcidFunction = LCID(WINAPI*)(LPCWSTR, DWORD);
using SetFileInformationByHandleFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
using NtSetInformationFileFunction = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                      FILE_INFORMATION_CLASS);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NTSTATUS);

// An entry point of a module every process has loaded; null where the
// system lacks it.
template <typename Function> Function entryPoint(const wchar_t* module, const char* name) noexcept {
    const HMODULE loaded = ::GetModuleHandleW(module);
    if (loaded == nullptr) {
        return nullptr;
    }
    // GetProcAddress gives a generic function pointer; the caller names the
    // entry point's real signature.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(loaded, name)));
}

// A Vista call of KERNEL32, or null where the older way is to be taken.
template <typename Function> Function vistaCall(const char* name, KernelWay way) noexcept {
    return way == KernelWay::WindowsXp ? nullptr : entryPoint<Function>(L"kernel32.dll", name);
}

constexpr DWORD kWaitAndRelease = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// The languages and sub-languages the system's locale ids are made of (a
// primary language has ten bits, but the system's own lie below 0x100).
constexpr WORD kLastPrimaryLanguage = 0xFF;
constexpr WORD kLastSubLanguage = 0x3F;

std::wstring localeItem(LCID lcid, LCTYPE type) {
    std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> text{};
    const int length = ::GetLocaleInfoW(lcid, type, text.data(), static_cast<int>(text.size()));
    return length <= 1 ? std::wstring() : std::wstring(text.data(), static_cast<std::size_t>(length - 1));
}

// ISO codes are ASCII letters (or digits), compared without regard to case.
bool sameCode(const std::wstring& a, const std::wstring& b) noexcept {
    if (a.empty() || a.size() != b.size()) {
        return false;
    }
    for (std::size_t at = 0; at < a.size(); ++at) {
        if (std::towlower(a[at]) != std::towlower(b[at])) {
            return false;
        }
    }
    return true;
}

std::vector<std::wstring> partsOf(const std::wstring& name) {
    std::vector<std::wstring> parts(1);
    for (const wchar_t c : name) {
        if (c == L'-' || c == L'_') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::wstring xpLocaleName(LCID lcid) {
    std::wstring name = localeItem(lcid, LOCALE_SISO639LANGNAME);
    if (name.empty() || SUBLANGID(LANGIDFROMLCID(lcid)) == SUBLANG_NEUTRAL) {
        return name;
    }
    const std::wstring country = localeItem(lcid, LOCALE_SISO3166CTRYNAME);
    if (!country.empty()) {
        name += L"-" + country;
    }
    return name;
}

// The system's first locale of the name's language and, when the name has
// one, its region; a neutral name gives the language's neutral id, the empty
// name the invariant locale.
LCID xpLcidOfName(const std::wstring& name) {
    if (name.empty()) {
        return LOCALE_INVARIANT; // as the system names it
    }
    const std::vector<std::wstring> parts = partsOf(name);
    const std::wstring& language = parts.front();
    const std::wstring region = parts.size() > 1 ? parts.back() : std::wstring();
    for (WORD primary = 1; primary <= kLastPrimaryLanguage; ++primary) {
        for (WORD sub = 1; sub <= kLastSubLanguage; ++sub) {
            const LCID lcid = MAKELCID(MAKELANGID(primary, sub), SORT_DEFAULT);
            if (!sameCode(localeItem(lcid, LOCALE_SISO639LANGNAME), language)) {
                continue;
            }
            if (region.empty()) {
                return MAKELCID(MAKELANGID(primary, SUBLANG_NEUTRAL), SORT_DEFAULT);
            }
            if (sameCode(localeItem(lcid, LOCALE_SISO3166CTRYNAME), region)) {
                return lcid;
            }
        }
    }
    return 0;
}

} // namespace

HANDLE CreateNamedMutex(const wchar_t* name, KernelWay way) noexcept {
    if (const auto create = vistaCall<CreateMutexExFunction>("CreateMutexExW", way)) {
        return create(nullptr, name, 0, kWaitAndRelease);
    }
    if (HANDLE made = ::CreateMutexW(nullptr, FALSE, name)) {
        return made;
    }
    if (::GetLastError() != ERROR_ACCESS_DENIED) {
        return nullptr;
    }
    // It exists and grants less than all rights: open it with those needed.
    HANDLE opened = ::OpenMutexW(kWaitAndRelease, FALSE, name);
    if (opened != nullptr) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
    }
    return opened;
}

std::wstring LocaleNameOfLcid(LCID lcid, KernelWay way) {
    if (const auto name = vistaCall<LcidToLocaleNameFunction>("LCIDToLocaleName", way)) {
        std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> text{};
        const int length = name(lcid, text.data(), static_cast<int>(text.size()), 0);
        return length <= 1 ? std::wstring() : std::wstring(text.data(), static_cast<std::size_t>(length - 1));
    }
    return xpLocaleName(lcid);
}

std::wstring UserDefaultLocaleName(KernelWay way) {
    if (const auto name = vistaCall<GetUserDefaultLocaleNameFunction>("GetUserDefaultLocaleName", way)) {
        std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> text{};
        const int length = name(text.data(), static_cast<int>(text.size()));
        return length <= 1 ? std::wstring() : std::wstring(text.data(), static_cast<std::size_t>(length - 1));
    }
    return xpLocaleName(::GetUserDefaultLCID());
}

LCID LcidOfLocaleName(const std::wstring& name, KernelWay way) noexcept {
    if (const auto lcid = vistaCall<LocaleNameToLcidFunction>("LocaleNameToLCID", way)) {
        return lcid(name.c_str(), LOCALE_ALLOW_NEUTRAL_NAMES);
    }
    try {
        return xpLcidOfName(name);
    } catch (...) {
        return 0; // out of memory: no locale
    }
}

bool MarkForDeletion(HANDLE file, bool deleted, KernelWay way) noexcept {
    // FILE_DISPOSITION_INFO, and the native call's record alike: one BOOLEAN.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    if (const auto set = vistaCall<SetFileInformationByHandleFunction>("SetFileInformationByHandle", way)) {
        return set(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }
    const auto setInformation =
        entryPoint<NtSetInformationFileFunction>(L"ntdll.dll", "NtSetInformationFile");
    if (setInformation == nullptr) {
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    IO_STATUS_BLOCK status{};
    const NTSTATUS result =
        setInformation(file, &status, &disposition, sizeof disposition, FileDispositionInformation);
    if (result >= 0) {
        return true;
    }
    const auto toError = entryPoint<RtlNtStatusToDosErrorFunction>(L"ntdll.dll", "RtlNtStatusToDosError");
    ::SetLastError(toError != nullptr ? toError(result) : ERROR_ACCESS_DENIED);
    return false;
}

} // namespace Halden::Qm::System::Host::Windows
