#include "host/windows/WindowsLocaleService.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/windows/VistaKernelCalls.h"
#include "host/windows/WideText.h"

namespace Halden::Qm::System::Host {

LocaleService::~LocaleService() = default;

namespace {

using Windows::FromWide;

constexpr std::uint16_t kFirstYear = 1601;
constexpr std::uint16_t kLastYear = 30827;
// A first buffer large enough for every item and most formatted texts.
constexpr int kFirstRoom = 128;
// How often a text that outgrew its measured size is measured again.
constexpr int kMeasures = 4;

bool isKnown(LocaleItem item) {
    const auto number = static_cast<std::uint32_t>(item);
    const auto day = static_cast<std::uint32_t>(LocaleItem::DayName1);
    const auto abbreviated = static_cast<std::uint32_t>(LocaleItem::AbbreviatedDayName1);
    if ((number >= day && number < day + 7) || (number >= abbreviated && number < abbreviated + 7)) {
        return true;
    }
    switch (item) {
    case LocaleItem::TimeSeparator:
    case LocaleItem::ShortDatePicture:
    case LocaleItem::LongDatePicture:
    case LocaleItem::TwentyFourHourClock:
    case LocaleItem::NegativeSign:
    case LocaleItem::Iso639LanguageName:
    case LocaleItem::Iso3166CountryName:
    case LocaleItem::TimeMarkerPosition:
        return true;
    default:
        return false;
    }
}

bool isLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysIn(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// 0 is Sunday, as in a SYSTEMTIME.
std::uint16_t weekdayOf(unsigned year, unsigned month, unsigned day) {
    static constexpr unsigned kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) {
        --year;
    }
    return static_cast<std::uint16_t>(
        (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7);
}

// The text a call of the GetLocaleInfoW family writes, nothing when it fails.
// fill(buffer, room) returns the units written with the NUL, or 0; with room
// 0 it returns the room needed.
template <typename Fill> std::optional<std::u16string> filled(Fill&& fill) {
    // Nearly every text fits the first room: no allocation but the result's.
    std::array<wchar_t, kFirstRoom> first;
    const int written = fill(first.data(), kFirstRoom);
    if (written > 0) {
        return FromWide(std::wstring_view(first.data(), static_cast<std::size_t>(written - 1)));
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return std::nullopt;
    }
    // Longer: measured, then written, while the text keeps growing between
    // the two calls.
    std::wstring buffer;
    for (int measure = 0; measure < kMeasures; ++measure) {
        const int needed = fill(nullptr, 0);
        if (needed <= 0) {
            return std::nullopt;
        }
        buffer.assign(static_cast<std::size_t>(needed), L'\0');
        const int length = fill(buffer.data(), needed);
        if (length > 0) {
            buffer.resize(static_cast<std::size_t>(length - 1));
            return FromWide(buffer);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The first character of a marker, a surrogate pair kept whole ("t").
std::u16string firstCharacter(const std::u16string& marker) {
    const bool pair = marker.size() >= 2 && marker[0] >= 0xD800 && marker[0] < 0xDC00 &&
                      marker[1] >= 0xDC00 && marker[1] < 0xE000;
    return marker.substr(0, pair ? 2 : 1);
}

// Wine 8 cuts a formatted text at 256 units (answering a wrong length), and a
// quoted text of some 300 units ends the process. So a long picture is given
// to the system in parts of at most kLongestPart units, and a part whose text
// comes back longer than kLongestText is split again. A part ends only where
// the picture's meaning cannot change: between two different characters, or
// inside literal text, never inside a run of one picture letter nor between
// the apostrophes of a doubled one. (Month names in the genitive depend on a
// day number in the same picture: only pictures beyond these bounds can lose
// that.)
constexpr std::size_t kLongestPart = 64;
constexpr std::size_t kLongestText = 200;

// Whether a part may end before piece[index]. Never next to an apostrophe,
// so the next part begins inside quotes exactly when an odd count of them
// came before, and then begins with one.
bool splitsAt(std::wstring_view piece, std::size_t index) {
    const wchar_t before = piece[index - 1];
    const wchar_t unit = piece[index];
    if (unit == L'\'' || before == L'\'') {
        return false;
    }
    if (unit != before) {
        return true;
    }
    const bool quoted =
        std::count(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(index), L'\'') % 2 == 1;
    const bool letter = (unit >= L'a' && unit <= L'z') || (unit >= L'A' && unit <= L'Z');
    return quoted || !letter;
}

// Where a piece may be split, nearest its middle; 0 when nowhere.
std::size_t splitPoint(std::wstring_view piece) {
    const std::size_t middle = piece.size() / 2;
    for (std::size_t distance = 0; distance < piece.size(); ++distance) {
        if (middle + distance < piece.size() && middle + distance > 0 && splitsAt(piece, middle + distance)) {
            return middle + distance;
        }
        if (middle > distance && splitsAt(piece, middle - distance)) {
            return middle - distance;
        }
    }
    return 0;
}

template <typename Format>
std::optional<std::u16string> formatBounded(std::wstring_view piece, Format& format) {
    std::optional<std::u16string> text;
    if (piece.size() <= kLongestPart) {
        std::array<wchar_t, kLongestPart + 1> terminated{};
        std::copy(piece.begin(), piece.end(), terminated.begin());
        text = format(terminated.data());
        if (!text || text->size() <= kLongestText) {
            return text;
        }
    }
    const std::size_t split = piece.size() >= 2 ? splitPoint(piece) : 0;
    if (split == 0) {
        return piece.size() <= kLongestPart ? text : format(std::wstring(piece).c_str());
    }
    const bool quoted =
        std::count(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(split), L'\'') % 2 == 1;
    auto left = formatBounded(piece.substr(0, split), format);
    if (!left) {
        return std::nullopt;
    }
    const std::wstring rest = (quoted ? L"'" : L"") + std::wstring(piece.substr(split));
    const auto right = formatBounded(rest, format);
    if (!right) {
        return std::nullopt;
    }
    return *left + *right;
}

// A picture rendered by the system piece by piece. The system reads a picture
// only up to a NUL, so a NUL ends a piece and stands as it is. With a marker
// (time pictures), a run of t outside quotes ends a piece as well and shows
// the locale's default AM or PM marker: the system would show the user's.
// Whether a position is quoted is the parity of the apostrophes before it (a
// doubled one never changes it); a piece that begins inside quotes begins
// with an apostrophe again, unless its first apostrophe closes them.
template <typename Format>
std::optional<std::u16string> formatPicture(std::u16string_view picture, const std::u16string* marker,
                                            Format&& format) {
    std::u16string text;
    std::wstring piece;
    bool quoted = false;
    bool reopen = false; // the next piece begins inside quotes
    const auto flush = [&] {
        if (!piece.empty()) {
            const auto formatted = formatBounded(piece, format);
            if (!formatted) {
                return false;
            }
            text += *formatted;
            piece.clear();
        }
        reopen = quoted;
        return true;
    };
    for (std::size_t index = 0; index < picture.size(); ++index) {
        const char16_t unit = picture[index];
        if (unit == u'\0' || (marker != nullptr && !quoted && unit == u't')) {
            if (!flush()) {
                return std::nullopt;
            }
            if (unit == u'\0') {
                text += u'\0';
                continue;
            }
            const std::size_t run = std::min(picture.find_first_not_of(u't', index), picture.size()) - index;
            text += run == 1 ? firstCharacter(*marker) : *marker;
            index += run - 1;
            continue;
        }
        if (piece.empty() && reopen) {
            reopen = false;
            const bool doubled = index + 1 < picture.size() && picture[index + 1] == u'\'';
            if (unit == u'\'' && !doubled) {
                quoted = false; // the quote closes right here
                continue;
            }
            piece = L"'";
        }
        if (unit == u'\'') {
            quoted = !quoted;
        }
        piece += static_cast<wchar_t>(unit);
    }
    if (!flush()) {
        return std::nullopt;
    }
    return text;
}

// The date as the system takes it; nothing for a date that does not exist.
// Checked here, not left to the system: it need not refuse every date that
// does not exist, and it might trust dayOfWeek.
std::optional<SYSTEMTIME> systemDate(const SystemTime& date) {
    if (date.year < kFirstYear || date.year > kLastYear || date.month < 1 || date.month > 12 ||
        date.day < 1 || date.day > daysIn(date.year, date.month)) {
        return std::nullopt;
    }
    SYSTEMTIME time{};
    time.wYear = date.year;
    time.wMonth = date.month;
    time.wDay = date.day;
    time.wDayOfWeek = weekdayOf(date.year, date.month, date.day);
    return time;
}

// One item of the user default locale, its default rather than the user's.
std::optional<std::u16string> localeText(LCTYPE type) {
    return filled([&](wchar_t* buffer, int room) {
        return GetLocaleInfoW(LOCALE_USER_DEFAULT, type | LOCALE_NOUSEROVERRIDE, buffer, room);
    });
}

class WindowsLocaleService final : public LocaleService {
public:
    std::string UserLocaleName() override {
        const std::wstring name = Windows::UserDefaultLocaleName();
        if (name.empty()) {
            return "en_US";
        }
        std::string text = Windows::Utf8(name);
        std::replace(text.begin(), text.end(), '-', '_');
        return text;
    }

    std::optional<std::u16string> LocaleInfo(LocaleItem item) override {
        if (!isKnown(item)) {
            return std::nullopt;
        }
        auto text = localeText(static_cast<LCTYPE>(item));
        // A locale of no territory has an empty country; every other item has text.
        if (text && text->empty() && item != LocaleItem::Iso3166CountryName) {
            return std::nullopt;
        }
        return text;
    }

    std::optional<std::u16string> FormatDate(const SystemTime& date, std::u16string_view picture) override {
        const auto time = systemDate(date);
        if (!time) {
            return std::nullopt;
        }
        // No flags: the system refuses LOCALE_NOUSEROVERRIDE with a picture,
        // and a date picture shows nothing a user can customise.
        return formatPicture(picture, nullptr, [&](const wchar_t* piece) {
            return filled([&](wchar_t* buffer, int room) {
                return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &*time, piece, buffer, room);
            });
        });
    }

    std::optional<std::u16string> FormatDateInLocalePicture(const SystemTime& date,
                                                            LocaleItem picture) override {
        DWORD style = 0;
        if (picture == LocaleItem::ShortDatePicture) {
            style = DATE_SHORTDATE;
        } else if (picture == LocaleItem::LongDatePicture) {
            style = DATE_LONGDATE;
        } else {
            return LocaleService::FormatDateInLocalePicture(date, picture);
        }
        const auto time = systemDate(date);
        if (!time) {
            return std::nullopt;
        }
        // The locale's own picture, as LocaleInfo reads it (the default, not
        // the user's), without reading it first: one call instead of two.
        return filled([&](wchar_t* buffer, int room) {
            return GetDateFormatW(LOCALE_USER_DEFAULT, style | LOCALE_NOUSEROVERRIDE, &*time, nullptr, buffer,
                                  room);
        });
    }

    std::optional<std::u16string> FormatTime(const SystemTime& clock, std::u16string_view picture) override {
        if (clock.hour >= 24 || clock.minute >= 60 || clock.second >= 60) {
            return std::nullopt;
        }
        // The date fields and the milliseconds are not the formatter's to
        // read: a fixed valid date stands in for them.
        SYSTEMTIME time{};
        time.wYear = 2000;
        time.wMonth = 1;
        time.wDay = 1;
        time.wDayOfWeek = weekdayOf(2000, 1, 1);
        time.wHour = clock.hour;
        time.wMinute = clock.minute;
        time.wSecond = clock.second;
        const std::u16string marker = localeText(clock.hour < 12 ? LOCALE_S1159 : LOCALE_S2359).value_or(u"");
        return formatPicture(picture, &marker, [&](const wchar_t* piece) {
            return filled([&](wchar_t* buffer, int room) {
                return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, piece, buffer, room);
            });
        });
    }
};

} // namespace

std::unique_ptr<LocaleService> MakeWindowsLocaleService() { return std::make_unique<WindowsLocaleService>(); }

} // namespace Halden::Qm::System::Host
