/*
 * Accepts only log names that stay within their folder.
 */
#include "utility/ErrorInfoLogName.h"

namespace Halden::Qm::Standard {

bool IsErrorInfoLogName(std::u16string_view name) noexcept {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    // Length 4 keeps the NUL in the character set.
    return name.find_first_of(std::u16string_view(u"\\/:\0", 4)) == std::u16string_view::npos;
}

} // namespace Halden::Qm::Standard
