/*
 * Returns the machine state directory that the current environment serves.
 */
#include "host/Prefix.h"

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

std::filesystem::path Prefix() { return Environment::Current().Prefix(); }

} // namespace Halden::Qm::System::Host
