#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Standard/TranslatorTypes.h"
#include "System/String.h"

// The station-and-program line that the suite's programs pass to each other:
// comma-separated "key=value" fields, a field holding a double quote or a comma
// enclosed in double quotes with its quotes doubled. Kept apart from the rest
// of the translator (it needs only System::String) so that the fuzzer can
// build it alone.
namespace Halden::Qm::Standard::StationText {

inline constexpr std::u16string_view kStationNameKey = u"StationName=";
inline constexpr std::u16string_view kStationNumberKey = u"StationNumber=";
inline constexpr std::u16string_view kProgramTitleKey = u"ProgramTitle=";

// One field as a composed line writes it: quotes doubled, and the whole field
// enclosed in quotes when it holds a quote or a comma.
std::u16string QuoteField(std::u16string_view field);

// The fields of a line, each with its enclosing quotes taken off and its
// doubled quotes made single again. Never longer in total than the line.
std::vector<std::u16string> SplitFields(std::u16string_view line);

// The line for a station and program: StationName, StationNumber and
// ProgramTitle fields in that order, always all three.
System::String Compose(const StationProgram& program);

// Stores the fields of a line that name a key; a member whose key is absent
// keeps its value, a later field of one key overwrites an earlier one.
void Parse(std::u16string_view line, StationProgram& program);

} // namespace Halden::Qm::Standard::StationText
