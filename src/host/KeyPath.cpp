/*
 * Splits a key path into its non-empty segments.
 */
#include "host/KeyPath.h"

namespace Halden::Qm::System::Host {

std::vector<std::u16string_view> KeySegments(std::u16string_view keyPath) {
    std::vector<std::u16string_view> segments;
    std::size_t start = 0;
    // The <= lets the last segment, which ends at the end of the string rather than at a
    // backslash, be taken: a\b gives a and b, and an empty path gives none.
    while (start <= keyPath.size()) {
        std::size_t end = keyPath.find(u'\\', start);
        if (end == std::u16string_view::npos) {
            end = keyPath.size();
        }
        if (end > start) {
            segments.push_back(keyPath.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

} // namespace Halden::Qm::System::Host
