#include "utility/StandardUtility.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

bool StandardUtility::RecordErrorInfo(const System::String&, std::uint32_t, const System::String&) {
    throwNotImplemented();
}

} // namespace Halden::Qm::Standard
