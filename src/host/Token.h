#pragma once

namespace Halden::Qm::System::Host {

// Whether the process token counts as elevated: the current environment's
// answer (Environment::IsTokenElevated), by default the following.
// On Linux: the pin [token] elevated of machine.toml when set, else effective
// uid 0 or the owner of the machine hive (so a single-user prefix works out of
// the box). Throws HostError when machine.toml cannot be read.
// On Windows: the process token holds BUILTIN\Administrators enabled (a token
// filtered by User Account Control holds it for deny only and does not count).
// Throws HostError when the token cannot be read.
bool IsTokenElevated();

} // namespace Halden::Qm::System::Host
