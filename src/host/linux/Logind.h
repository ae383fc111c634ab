#pragma once

#include <string_view>

namespace Halden::Qm::System::Host {

// Whether the login manager (systemd-logind) answers on the system bus.
bool IsLoginManagerReachable() noexcept;

// Takes a "delay" inhibitor lock on shutdown from the login manager, naming who
// holds it and why. The returned descriptor holds the lock until it is closed;
// -1 when no lock could be had.
int TakeShutdownDelayLock(std::string_view who, std::string_view why) noexcept;

} // namespace Halden::Qm::System::Host
