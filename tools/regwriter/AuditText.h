#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Halden::Qm::Standard::RegWriter {

// A name as the audit log shows it: in quotes, UTF-8, at most maxUnits UTF-16
// units of it (a surrogate pair is never split), followed by "(cut, N units)"
// when it was longer. Escaped so that two names that differ look different:
// \" and \\; \xNN for the C0 controls and DEL; \uXXXX (\UXXXXXXXX beyond the
// BMP) for lone surrogates and every other character that shows as nothing or
// as a plain space: other controls, format characters (bidirectional marks,
// zero-width characters, the byte order mark), line and paragraph separators,
// and every space but U+0020.
std::string QuotedName(std::u16string_view text, std::size_t maxUnits);

} // namespace Halden::Qm::Standard::RegWriter
