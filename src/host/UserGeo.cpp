#include "host/UserGeo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "host/Environment.h"
#include "host/HostError.h"
#include "host/LocaleService.h"
#include "host/NationTable.h"
#include "host/RegistryHive.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr std::u16string_view kGeoKey = u"Control Panel\\International\\Geo";
constexpr std::u16string_view kNationValue = u"Nation";
constexpr std::size_t kBufferBytes = 512;

// The value's data as the registry stores it, in UTF-16 units: a string with
// its NUL, a string list with a NUL after each string and one more, a number's
// and a byte value's bytes in pairs, little-endian (an odd last byte alone).
std::u16string storedUnits(const RegistryData& data) {
    const auto fromBytes = [](const std::uint8_t* bytes, std::size_t size) {
        std::u16string units;
        for (std::size_t index = 0; index < size; index += 2) {
            const auto high = index + 1 < size ? bytes[index + 1] : std::uint8_t{0};
            units += static_cast<char16_t>(bytes[index] | (high << 8));
        }
        return units;
    };
    if (const auto* text = std::get_if<std::u16string>(&data)) {
        return *text + u'\0';
    }
    if (const auto* list = std::get_if<std::vector<std::u16string>>(&data)) {
        std::u16string units;
        for (const auto& text : *list) {
            units += text + u'\0';
        }
        return units + u'\0';
    }
    if (const auto* number = std::get_if<std::uint32_t>(&data)) {
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(*number), static_cast<std::uint8_t>(*number >> 8),
            static_cast<std::uint8_t>(*number >> 16), static_cast<std::uint8_t>(*number >> 24)};
        return fromBytes(bytes, sizeof bytes);
    }
    const auto& bytes = std::get<std::vector<std::uint8_t>>(data);
    return fromBytes(bytes.data(), bytes.size());
}

// The bytes a read of the data fills, for the buffer's limit.
std::size_t storedBytes(const RegistryData& data) {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&data)) {
        return bytes->size();
    }
    return std::holds_alternative<std::uint32_t>(data) ? 4 : storedUnits(data).size() * 2;
}

} // namespace

std::optional<std::u16string> UserGeoNation() {
    Environment& environment = Environment::Current();
    const auto value = environment.OpenHive(HiveName::User, false)->GetValue(kGeoKey, kNationValue);
    if (value) {
        if (storedBytes(*value) > kBufferBytes) {
            throw HostError(HostErrorKind::InvalidArgument,
                            "the user's location (HKEY_CURRENT_USER\\Control Panel\\International\\Geo, "
                            "value Nation) holds more than 512 bytes");
        }
        std::u16string units = storedUnits(*value);
        units.resize(std::min(units.find(u'\0'), units.size()));
        return units;
    }
    const auto territory = environment.Locale().LocaleInfo(LocaleItem::Iso3166CountryName);
    if (!territory) {
        return std::nullopt;
    }
    const auto nation = NationOfCountry(*territory);
    return nation ? std::optional<std::u16string>(*nation) : std::nullopt;
}

} // namespace Halden::Qm::System::Host
