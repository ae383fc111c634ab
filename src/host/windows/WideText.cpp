/*
 * Converts between UTF-16 and UTF-8 with the system's converters. Each direction makes two passes:
 * the first measures the output, and the second writes into a string of exactly that size.
 */
#include "host/windows/WideText.h"

#include <windows.h>

#include <climits>

namespace Halden::Qm::System::Host::Windows {

std::string Utf8(std::wstring_view text) {
    // Empty input gives the empty string, and so does input too long for the int length parameter.
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    // A failed measuring pass returns 0, so out stays empty and the second pass is skipped.
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    }
    return out;
}

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
    }
    return out;
}

} // namespace Halden::Qm::System::Host::Windows
