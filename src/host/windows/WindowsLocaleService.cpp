#include "host/windows/WindowsLocaleService.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    std::wstring buffer(kFirstRoom, L'\0');
    for (int measure = 0; measure < kMeasures; ++measure) {
        const int written = fill(buffer.data(), static_cast<int>(buffer.size()));
        if (written > 0) {
            buffer.resize(static_cast<std::size_t>(written - 1));
            return FromWide(buffer);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return std::nullopt;
        }
        const int needed = fill(nullptr, 0);
        if (needed <= 0) {
            return std::nullopt;
        }
        buffer.assign(static_cast<std::size_t>(needed), L'\0');
    }
    return std::nullopt;
}

// The system reads a picture up to its first NUL; a NUL inside one stands as
// it is, as every other character outside the picture letters. So each piece
// between NULs is formatted alone, and a quote still open at a NUL (an odd
// count of apostrophes before it: a doubled one never changes the state) is
// opened again after it.
template <typename Format>
std::optional<std::u16string> formatPieces(std::u16string_view picture, Format&& format) {
    std::u16string text;
    bool quoted = false;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(picture.find(u'\0', start), picture.size());
        std::wstring piece(quoted ? L"'" : L"");
        piece += Windows::WideView(picture.substr(start, end - start));
        const auto formatted =
            piece.empty() ? std::optional<std::u16string>(std::u16string()) : format(piece.c_str());
        if (!formatted) {
            return std::nullopt;
        }
        text += *formatted;
        if (end == picture.size()) {
            return text;
        }
        quoted = std::count(piece.begin(), piece.end(), L'\'') % 2 == 1;
        text += u'\0';
        start = end + 1;
    }
}

class WindowsLocaleService final : public LocaleService {
public:
    std::string UserLocaleName() override {
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
        const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
        if (length <= 1) {
            return "en_US";
        }
        std::string text = Windows::Utf8(std::wstring_view(name, static_cast<std::size_t>(length - 1)));
        std::replace(text.begin(), text.end(), '-', '_');
        return text;
    }

    std::optional<std::u16string> LocaleInfo(LocaleItem item) override {
        if (!isKnown(item)) {
            return std::nullopt;
        }
        const LCTYPE type = static_cast<LCTYPE>(item) | LOCALE_NOUSEROVERRIDE;
        auto text = filled([&](wchar_t* buffer, int room) {
            return GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, room);
        });
        // A locale of no territory has an empty country; every other item has text.
        if (text && text->empty() && item != LocaleItem::Iso3166CountryName) {
            return std::nullopt;
        }
        return text;
    }

    std::optional<std::u16string> FormatDate(const SystemTime& date, std::u16string_view picture) override {
        // Checked here, not left to the system: it need not refuse every date
        // that does not exist, and it might trust dayOfWeek.
        if (date.year < kFirstYear || date.year > kLastYear || date.month < 1 || date.month > 12 ||
            date.day < 1 || date.day > daysIn(date.year, date.month)) {
            return std::nullopt;
        }
        SYSTEMTIME time{};
        time.wYear = date.year;
        time.wMonth = date.month;
        time.wDay = date.day;
        time.wDayOfWeek = weekdayOf(date.year, date.month, date.day);
        return formatPieces(picture, [&](const wchar_t* piece) {
            return filled([&](wchar_t* buffer, int room) {
                return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, piece, buffer, room);
            });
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
        return formatPieces(picture, [&](const wchar_t* piece) {
            return filled([&](wchar_t* buffer, int room) {
                return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, piece, buffer, room);
            });
        });
    }
};

} // namespace

std::unique_ptr<LocaleService> MakeWindowsLocaleService() { return std::make_unique<WindowsLocaleService>(); }

} // namespace Halden::Qm::System::Host
