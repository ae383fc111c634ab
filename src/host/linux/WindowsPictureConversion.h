#pragma once

#include <string>
#include <string_view>

namespace Halden::Qm::System::Host {

// A Windows date picture for a CLDR date pattern: every year field becomes
// yyyy, the era gg, months M to MMMM, days d and dd, weekday names ddd and
// dddd; literal text that holds letters or apostrophes is quoted, other
// literal characters (spaces, punctuation, direction marks) stand unquoted.
// Fields a date picture has no letter for (quarters, week numbers, numeric
// weekdays) are left out.
std::u16string WindowsDatePictureFromCldr(std::u16string_view pattern);

// What the short time pattern of a locale tells about its clock.
struct CldrTimeFacts {
    std::u16string separator = u":";  // the literal text between hour and minute, unless it holds letters
    bool twentyFourHourClock = false; // the hour is H or k
    bool markerFirst = false;         // an AM/PM marker comes before the hour
};

CldrTimeFacts TimeFactsFromCldr(std::u16string_view pattern);

} // namespace Halden::Qm::System::Host
