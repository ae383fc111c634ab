#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace Halden::Qm::System::Host {

// One Windows geographical location: its number in decimal digits, without
// leading zeros, and the ISO 3166-1 two-letter code it stands for.
struct Nation {
    std::u16string_view number;
    std::u16string_view country;
};

// The Windows locations the suite knows, 244 of them, by number; every number
// occurs once. The codes are ISO 3166-1 as the table stands: nine numbers
// share "UM", and the retired codes "AN", "TP" and "YU" still stand for theirs.
// The one table of both directions: the configuration turns a user's location
// into a country, the host a locale's territory into a location.
std::span<const Nation> NationTable() noexcept;

// The location a territory has as its own: the lowest number whose code is
// territory (exactly, capitals). Nothing when no location has that code.
std::optional<std::u16string_view> NationOfCountry(std::u16string_view territory) noexcept;

} // namespace Halden::Qm::System::Host
