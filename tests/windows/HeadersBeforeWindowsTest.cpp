// A client that includes the library's headers before <windows.h>.
#include <Standard/Standard.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Halden::Qm::System::String;
using Halden::Qm::System::Win32::RegistryKey;

// The SDK's macros, defined after the library's names, still name the same
// roots; a value written through the library is in the registry.
TEST(HeadersBeforeWindows, TheSdksRootKeysReachTheLibrary) {
    const std::wstring path =
        L"Software\\Halden Standard Tests\\BeforeWindows." + std::to_wstring(GetCurrentProcessId());
    {
        RegistryKey key(HKEY_CURRENT_USER, String(reinterpret_cast<const char16_t*>(path.c_str())), true);
        key.SetValue(String(u"Text"), String(u"caf\u00e9"));
    }
    wchar_t data[16] = {};
    DWORD size = sizeof(data);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"Text", RRF_RT_REG_SZ, nullptr, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(data), L"caf\u00e9");
    EXPECT_EQ(S_OK, Halden::Qm::System::Win32::HRESULT{0});
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Halden Standard Tests");
}

} // namespace
