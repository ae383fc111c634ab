/*
 * Forwards case folding to String::FoldCase, keeping host and library in step.
 */
#include "host/CaseFold.h"

#include "System/String.h"

namespace Halden::Qm::System::Host {

std::u16string FoldCase(std::u16string_view text) { return String::FoldCase(text); }

} // namespace Halden::Qm::System::Host
