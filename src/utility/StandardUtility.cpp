/*
 * Defines the destructor out of line; StandardUtility has no fields to release.
 */
#include "utility/StandardUtility.h"

namespace Halden::Qm::Standard {

StandardUtility::~StandardUtility() = default;

} // namespace Halden::Qm::Standard
