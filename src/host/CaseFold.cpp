#include "host/CaseFold.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace Halden::Qm::System::Host {

std::u16string FoldCase(std::u16string_view text) {
    std::u16string folded;
    folded.reserve(text.size());
    const char16_t* data = text.data();
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        UChar32 codePoint;
        U16_NEXT(data, index, length, codePoint);
        codePoint = u_foldCase(codePoint, U_FOLD_CASE_DEFAULT);
        if (U_IS_BMP(codePoint)) {
            folded.push_back(static_cast<char16_t>(codePoint));
        } else {
            folded.push_back(U16_LEAD(codePoint));
            folded.push_back(U16_TRAIL(codePoint));
        }
    }
    return folded;
}

} // namespace Halden::Qm::System::Host
