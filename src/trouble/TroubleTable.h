#pragma once

#include <cstdint>

namespace Halden::Qm::Standard {

// The four string ids of one trouble and whether its message is the detailed one.
struct TroubleTexts {
    std::uint32_t caption;
    std::uint32_t message;
    std::uint32_t severity;
    std::uint32_t uiType;
    bool detailed;

    bool operator==(const TroubleTexts&) const = default;
};

// (context, code) -> texts: an entry of the context first, then a common entry
// for the code, else the fallback.
TroubleTexts LookupTroubleTexts(std::int32_t context, std::int32_t code) noexcept;

} // namespace Halden::Qm::Standard
