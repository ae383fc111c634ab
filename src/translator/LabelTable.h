#pragma once

#include <span>

// Label codes (2 to 322) and the string-table identifiers of their texts. The
// codes travel between the suite's programs, so each keeps its text for good.
namespace Halden::Qm::Standard::Labels {

// Codes first to last map to the identifiers firstId, firstId + 1, ...
struct LabelRun {
    int first;
    int last;
    unsigned int firstId;
};

// The one code whose text depends on the installation: the program guide is
// named after iEPG when that feature is on.
inline constexpr int kProgramGuideCode = 13;
inline constexpr unsigned int kIepgProgramGuideId = 2412;
inline constexpr unsigned int kProgramGuideId = 2440;

// Every run, in rising code order; code 13 is in none of them.
std::span<const LabelRun> LabelRuns() noexcept;

// The identifier of a code's text, or 0 when the code has no label (code 13
// included: it needs the feature answer).
unsigned int LabelResourceId(int code) noexcept;

} // namespace Halden::Qm::Standard::Labels
