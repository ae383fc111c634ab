#pragma once

#include <string>
#include <string_view>

namespace Halden::Qm::System::Host {

// The text with every code point replaced by its Unicode simple case folding
// (the default mapping, not the Turkic one). Simple folding maps one code point
// to one, so the result has the same length in UTF-16 code units; unpaired
// surrogates pass unchanged. Two names are the same registry name exactly when
// their foldings are equal. The folding is the base library's
// (String::FoldCase), so String::Compare(a, b, true) agrees with the hive.
std::u16string FoldCase(std::u16string_view text);

} // namespace Halden::Qm::System::Host
