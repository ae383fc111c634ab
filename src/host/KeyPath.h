#pragma once

#include <string_view>
#include <vector>

namespace Halden::Qm::System::Host {

// The segments of a backslash-separated registry key path, in order; empty
// segments (doubled, leading or trailing backslashes) are dropped, so "" and
// "\" name the root. The views point into keyPath.
std::vector<std::u16string_view> KeySegments(std::u16string_view keyPath);

} // namespace Halden::Qm::System::Host
