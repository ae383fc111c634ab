#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/LocaleService.h"
#include "host/linux/LocaleData.h"

namespace Halden::Qm::System::Host {

// Whether a calendar date exists and lies in the years a SYSTEMTIME may hold
// (1601 to 30827).
bool IsValidDate(std::uint16_t year, std::uint16_t month, std::uint16_t day) noexcept;

// 0 Sunday to 6 Saturday, for a valid date.
int DayOfWeek(std::uint16_t year, std::uint16_t month, std::uint16_t day) noexcept;

// The date rendered by a Windows date picture in a locale; nothing when the
// date does not exist. The day of week comes from the date itself.
std::optional<std::u16string> FormatDatePicture(const LocaleData& locale, const SystemTime& date,
                                                std::u16string_view picture);

// The time of day rendered by a Windows time picture in a locale; nothing for
// an hour of 24 or more or a minute or second of 60 or more.
std::optional<std::u16string> FormatTimePicture(const LocaleData& locale, const SystemTime& time,
                                                std::u16string_view picture);

} // namespace Halden::Qm::System::Host
