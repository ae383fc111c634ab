#pragma once

#include <cstddef>
#include <optional>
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
// doubled quotes made single again. What is left of the line after a field
// and its comma is the next field; when it begins with a comma, it is one
// field to the end of the line. Never longer in total than the line. A string
// operation that fails here ends the splitting with the fields gathered so far.
std::vector<std::u16string> SplitFields(std::u16string_view line);

// The line for a station and program: StationName, StationNumber and
// ProgramTitle fields in that order, always all three. A string operation that
// fails while escaping leaves the field it failed on, and those after it,
// unescaped; any other failure throws.
System::String Compose(const StationProgram& program);

// Stores the fields of a line that name a key; a member whose key is absent
// keeps its value, a later field of one key overwrites an earlier one.
void Parse(std::u16string_view line, StationProgram& program);

// For tests: on this thread, the next `operations` string operations of
// splitting and escaping (one a field) succeed and the one after them throws
// std::bad_alloc, as an exhausted heap would, once; std::nullopt cancels a plan
// not carried out yet.
void FailStringOperationAfter(std::optional<std::size_t> operations) noexcept;

} // namespace Halden::Qm::Standard::StationText
