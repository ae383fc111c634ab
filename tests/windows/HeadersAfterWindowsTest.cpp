// A client that includes <windows.h> before the library's headers.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include <Standard/Standard.h>

namespace {

using Halden::Qm::System::String;
using Halden::Qm::System::Win32::RegistryKey;

// With <windows.h> included first, the library's HKEY and HWND must be the SDK's own types, so SDK
// handles pass without casts.
static_assert(std::is_same_v<Halden::Qm::System::Win32::HKEY, ::HKEY>, "the SDK's HKEY passes as it is");
static_assert(std::is_same_v<Halden::Qm::System::Win32::HWND, ::HWND>, "the SDK's HWND passes as it is");

// The process id in the key name keeps concurrent test runs from sharing one key.
std::wstring uniqueKey(const wchar_t* what) {
    return std::wstring(L"Software\\Halden Standard Tests\\") + what + L"." +
           std::to_wstring(GetCurrentProcessId());
}

// The SDK's HKEY_CURRENT_USER names the same root the library writes.
TEST(HeadersAfterWindows, TheSdksRootKeysReachTheLibrary) {
    const std::wstring path = uniqueKey(L"AfterWindows");
    // The reinterpret_cast relies on wchar_t being 16 bits wide, as it is on Windows.
    const String subKey(reinterpret_cast<const char16_t*>(path.c_str()));
    {
        RegistryKey key(HKEY_CURRENT_USER, subKey, true);
        key.SetValue(String(u"Value"), std::uint32_t{0x1234});
        EXPECT_EQ(key.GetRoot(), HKEY_CURRENT_USER);
    }
    DWORD data = 0;
    DWORD size = sizeof(data);
    EXPECT_EQ(
        RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"Value", RRF_RT_REG_DWORD, nullptr, &data, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(data, 0x1234U);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
    // The shared parent is deleted last. This fails while other runs' keys remain, so its result
    // is ignored.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Halden Standard Tests");
}

} // namespace
