#pragma once

#include <string_view>

namespace Halden::Qm::Standard {

// Whether a log's name names a file of the data folder itself: not empty, not
// "." or "..", no '\\', '/' or ':' (a separator or a drive would lead the log
// out of its folder) and no NUL.
bool IsErrorInfoLogName(std::u16string_view name) noexcept;

} // namespace Halden::Qm::Standard
