#pragma once

#include <cstdint>

namespace Halden::Qm::Standard {

// What went wrong, and the area that reports it. Plain 32-bit enumerations:
// every number is a valid value; the numbers that the trouble table knows are
// listed in docs/trouble-table.md. Make one with static_cast<TroubleCode>(401).
enum TroubleCode : std::int32_t {};
enum TroubleContext : std::int32_t {};

} // namespace Halden::Qm::Standard
