#pragma once

#include <cstdint>

#include "System/String.h"

namespace Halden::Qm::Standard {

// A channel as the translator shows it.
struct ChannelInfo {
    System::String Name;
    std::int32_t Kind = 0;
    std::int32_t Number = 0;
};

// A station and a program title, as they travel between programs.
struct StationProgram {
    System::String StationName;
    System::String StationNumber;
    System::String ProgramTitle;
};

} // namespace Halden::Qm::Standard
