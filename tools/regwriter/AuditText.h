#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace Halden::Qm::Standard::RegWriter {

// A name as the audit log shows it: in quotes, UTF-8, at most maxUnits UTF-16
// units of it (a surrogate pair is never split) taking at most maxBytes between
// the quotes, escapes included. A name cut short is followed by
// "(cut, N units, sha256 X)": its whole length and the first 16 bytes of the
// SHA-256 digest of its UTF-16LE units in hex, so that it stays identifiable
// and names that differ past the cut never look alike. Escaped so that two names that differ look different:
// \" and \\; \xNN for the C0 controls and DEL; \uXXXX (\UXXXXXXXX beyond the
// BMP) for lone surrogates and every other character that shows as nothing or
// as a plain space: other controls, format characters (bidirectional marks,
// zero-width characters, the byte order mark), line and paragraph separators,
// and every space but U+0020.
std::string QuotedName(std::u16string_view text, std::size_t maxUnits,
                       std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

} // namespace Halden::Qm::Standard::RegWriter
