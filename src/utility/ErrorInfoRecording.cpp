/*
 * Records a message into a named error log and keeps only whether it was written.
 */
#include "utility/RecordErrorInfoImpl.h"
#include "utility/StandardUtility.h"

namespace Halden::Qm::Standard {

bool StandardUtility::RecordErrorInfo(const System::String& message, std::uint32_t maxLines,
                                      const System::String& name) {
    // The explanation of a failure is dropped here.
    return RecordErrorInfoExplained(*this, message, maxLines, name).written;
}

} // namespace Halden::Qm::Standard
