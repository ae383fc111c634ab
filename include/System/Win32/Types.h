#pragma once

#include <cstdint>

// The few Windows handle and result types that cross the libraries' interfaces,
// defined here with the widths the Windows API gives them.
namespace Halden::Qm::System::Win32 {

using DWORD = std::uint32_t;
using HRESULT = std::int32_t;

struct HKEY__;
using HKEY = HKEY__*;
struct HWND__;
using HWND = HWND__*;
using HANDLE = void*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005U);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000EU);

// Predefined root keys: their classic numeric values as opaque handles.
inline HKEY PredefinedKey(std::uintptr_t value) noexcept { return reinterpret_cast<HKEY>(value); }
inline const HKEY HKEY_CLASSES_ROOT = PredefinedKey(0x80000000U);
inline const HKEY HKEY_CURRENT_USER = PredefinedKey(0x80000001U);
inline const HKEY HKEY_LOCAL_MACHINE = PredefinedKey(0x80000002U);
inline const HKEY HKEY_USERS = PredefinedKey(0x80000003U);

} // namespace Halden::Qm::System::Win32
