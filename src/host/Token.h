#pragma once

namespace Halden::Qm::System::Host {

// Whether the process token counts as elevated: the pin [token] elevated of
// machine.toml when set, else effective uid 0 or the owner of the machine hive
// (so a single-user prefix works out of the box). Throws HostError when
// machine.toml cannot be read.
bool IsTokenElevated();

} // namespace Halden::Qm::System::Host
