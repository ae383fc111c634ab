#pragma once

#include <optional>
#include <string>

#include "System/Win32/Types.h"

namespace Halden::Qm::Standard::Cli {

// What a registry writer result means for the value the command asked it to
// write: nothing for success, else the message (which says whether the write
// was skipped, refused or failed).
std::optional<std::string> WriterFailure(System::Win32::HRESULT result);

} // namespace Halden::Qm::Standard::Cli
