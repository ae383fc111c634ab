#pragma once

namespace Halden::Qm::Standard {

// Forgets the owner thread and the depth, as at process start (tests of the
// first guard).
void ResetReentrantDetection() noexcept;

} // namespace Halden::Qm::Standard
