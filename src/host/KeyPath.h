#pragma once

#include <string_view>
#include <vector>

namespace Halden::Qm::System::Host {

// The segments of a backslash-separated registry key path, in order; empty
// segments (doubled, leading or trailing backslashes) are dropped, so "" and
// "\" name the root. The views point into keyPath.
std::vector<std::u16string_view> KeySegments(std::u16string_view keyPath);

// Whether keyPath names a key below the root (has a non-empty segment).
inline bool HasSegments(std::u16string_view keyPath) noexcept {
    return keyPath.find_first_not_of(u'\\') != std::u16string_view::npos;
}

} // namespace Halden::Qm::System::Host
