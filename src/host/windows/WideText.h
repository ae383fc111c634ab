#pragma once

#include <string>
#include <string_view>

namespace Halden::Qm::System::Host::Windows {

// The library's UTF-16 text and the Windows API's wide characters are the same
// 16-bit code units on Windows; these views only retype them.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

inline const wchar_t* Wide(const std::u16string& text) noexcept {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline std::wstring_view WideView(std::u16string_view text) noexcept {
    return {reinterpret_cast<const wchar_t*>(text.data()), text.size()};
}
inline std::u16string FromWide(std::wstring_view text) {
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}
inline std::u16string FromWide(const wchar_t* text) {
    return text == nullptr ? std::u16string() : FromWide(std::wstring_view(text));
}

// UTF-8 and UTF-16 through the system's own conversion; unpaired surrogates
// and invalid bytes become U+FFFD.
std::string Utf8(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

} // namespace Halden::Qm::System::Host::Windows
