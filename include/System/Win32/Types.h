#pragma once

#include <cstdint>

// The few Windows handle and result types that cross the libraries' interfaces,
// defined here with the widths the Windows API gives them. The handle types
// are the Windows SDK's own (pointers to the global tags HKEY__ and HWND__),
// so a client that also includes <windows.h>, before or after these headers,
// passes the SDK's HKEY_LOCAL_MACHINE and window handles as they are. The
// names the SDK defines as macros are defined here only where it has not.
struct HKEY__;
struct HWND__;

namespace Halden::Qm::System::Win32 {

using DWORD = std::uint32_t;
using HRESULT = std::int32_t;

using HKEY = ::HKEY__*;
using HWND = ::HWND__*;
using HANDLE = void*;

#ifndef S_OK
constexpr HRESULT S_OK = 0;
#endif
#ifndef S_FALSE
constexpr HRESULT S_FALSE = 1;
#endif
#ifndef E_FAIL
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005U);
#endif
#ifndef E_OUTOFMEMORY
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000EU);
#endif

// Predefined root keys: their classic numeric values as opaque handles,
// sign-extended to the pointer's width as the SDK makes them (a LONG), so that
// 64-bit handles equal the SDK's too.
inline HKEY PredefinedKey(std::uint32_t value) noexcept {
    return reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value)));
}
#ifndef HKEY_CLASSES_ROOT
inline const HKEY HKEY_CLASSES_ROOT = PredefinedKey(0x80000000U);
#endif
#ifndef HKEY_CURRENT_USER
inline const HKEY HKEY_CURRENT_USER = PredefinedKey(0x80000001U);
#endif
#ifndef HKEY_LOCAL_MACHINE
inline const HKEY HKEY_LOCAL_MACHINE = PredefinedKey(0x80000002U);
#endif
#ifndef HKEY_USERS
inline const HKEY HKEY_USERS = PredefinedKey(0x80000003U);
#endif

} // namespace Halden::Qm::System::Win32
