/*
 * Renders dates and times through Windows date and time pictures, using a locale's names and
 * markers. walkPicture splits a picture into letter runs and literal text and hands each to a
 * callback. FormatDatePicture and FormatTimePicture pass callbacks that append numbers, names or
 * markers to one output string. Dates are checked with IsValidDate before rendering, and DayOfWeek
 * supplies the weekday for ddd and dddd.
 */
#include "host/linux/WindowsPictureFormat.h"

#include <algorithm>

namespace Halden::Qm::System::Host {

namespace {

// Walks a Windows picture: runs of one picture letter go to field(letter,
// count), everything else to literal(text). Text between apostrophes is
// literal, and two apostrophes stand for one, inside quotes or outside; a quote
// left open runs to the end of the picture.
template <typename IsLetter, typename Field, typename Literal>
void walkPicture(std::u16string_view picture, IsLetter isLetter, Field field, Literal literal) {
    std::size_t i = 0;
    while (i < picture.size()) {
        const char16_t c = picture[i];
        // The doubled apostrophe is tested before the single one, so '' outside quotes yields one
        // apostrophe instead of opening and closing an empty quote.
        if (c == u'\'' && i + 1 < picture.size() && picture[i + 1] == u'\'') {
            literal(u"'");
            i += 2;
        } else if (c == u'\'') {
            ++i;
            while (i < picture.size()) {
                if (picture[i] != u'\'') {
                    // find gives npos when no quote closes the text; min clamps it so the literal
                    // runs to the picture's end.
                    const std::size_t end = std::min(picture.find(u'\'', i), picture.size());
                    literal(picture.substr(i, end - i));
                    i = end;
                } else if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                    literal(u"'");
                    i += 2;
                } else {
                    ++i;
                    break;
                }
            }
        } else if (isLetter(c)) {
            std::size_t end = i;
            while (end < picture.size() && picture[end] == c) {
                ++end;
            }
            field(c, static_cast<int>(end - i));
            i = end;
        } else {
            // Starting at i + 1 consumes at least one character, so the loop always advances; the
            // run stops before an apostrophe or a picture letter.
            std::size_t end = i + 1;
            while (end < picture.size() && picture[end] != u'\'' && !isLetter(picture[end])) {
                ++end;
            }
            literal(picture.substr(i, end - i));
            i = end;
        }
    }
}

void appendNumber(std::u16string& text, unsigned value, int minimumDigits) {
    // Digits are stored lowest first and emitted in reverse. Padding only widens: 7 with
    // minimumDigits 2 gives 07, while 2024 with 2 stays 2024.
    char16_t digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = count; pad < minimumDigits; ++pad) {
        text.push_back(u'0');
    }
    while (count > 0) {
        text.push_back(digits[--count]);
    }
}

bool isDateLetter(char16_t c) { return c == u'd' || c == u'M' || c == u'y' || c == u'g'; }

bool isTimeLetter(char16_t c) { return c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't'; }

// Whether a date picture shows a day number, beside which a month name takes
// its format (genitive) form.
bool hasDayNumber(std::u16string_view picture) {
    bool found = false;
    walkPicture(
        picture, isDateLetter,
        [&found](char16_t letter, int count) { found |= letter == u'd' && count <= 2; },
        [](std::u16string_view) {});
    return found;
}

// The first character of a marker, a surrogate pair kept whole.
std::u16string_view firstCharacter(std::u16string_view text) {
    if (text.size() >= 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 &&
        text[1] <= 0xDFFF) {
        return text.substr(0, 2);
    }
    return text.substr(0, 1);
}

} // namespace

bool IsValidDate(std::uint16_t year, std::uint16_t month, std::uint16_t day) noexcept {
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    static constexpr std::uint16_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 1900 is not a leap year, 2000 is; only February gains the extra day.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

int DayOfWeek(std::uint16_t year, std::uint16_t month, std::uint16_t day) noexcept {
    // Sakamoto's method: January and February count as months of the year before.
    static constexpr int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    const int y = year - (month < 3 ? 1 : 0);
    // Example, 2024-03-01: y = 2024, 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a
    // Friday.
    return (y + y / 4 - y / 100 + y / 400 + kOffsets[month - 1] + day) % 7;
}

std::optional<std::u16string> FormatDatePicture(const LocaleData& locale, const SystemTime& date,
                                                std::u16string_view picture) {
    if (!IsValidDate(date.year, date.month, date.day)) {
        return std::nullopt;
    }
    // Decided once for the whole picture, so any d or dd anywhere switches every MMM and MMMM to
    // the genitive names.
    const bool formatMonths = hasDayNumber(picture);
    const int weekday = DayOfWeek(date.year, date.month, date.day);
    // Zero-based index into the month name arrays; weekday likewise indexes the day names from
    // Sunday.
    const int month = date.month - 1;
    std::u16string text;
    text.reserve(picture.size() + 32);
    walkPicture(
        picture, isDateLetter,
        [&](char16_t letter, int count) {
            switch (letter) {
            case u'd':
                if (count <= 2) {
                    // count is the minimum width: d gives 5, dd gives 05.
                    appendNumber(text, date.day, count);
                } else {
                    text += count == 3 ? locale.abbreviatedDayNames[weekday] : locale.dayNames[weekday];
                }
                break;
            case u'M':
                if (count <= 2) {
                    appendNumber(text, date.month, count);
                } else if (count == 3) {
                    text += formatMonths ? locale.abbreviatedFormatMonthNames[month]
                                         : locale.abbreviatedMonthNames[month];
                } else {
                    text += formatMonths ? locale.formatMonthNames[month] : locale.monthNames[month];
                }
                break;
            case u'y':
                if (count <= 2) {
                    // Two-digit year: 2005 gives 5 for y and 05 for yy; three or more y letters
                    // give at least four digits.
                    appendNumber(text, date.year % 100, count);
                } else {
                    appendNumber(text, date.year, 4);
                }
                break;
            // Only g reaches here, since isDateLetter admits just d, M, y and g; a run of any
            // length writes the era name once.
            default: // g
                text += locale.eraName;
                break;
            }
        },
        [&text](std::u16string_view literal) { text += literal; });
    return text;
}

std::optional<std::u16string> FormatTimePicture(const LocaleData& locale, const SystemTime& time,
                                                std::u16string_view picture) {
    // Only the time fields are checked; the date fields of the SystemTime are not read.
    if (time.hour >= 24 || time.minute >= 60 || time.second >= 60) {
        return std::nullopt;
    }
    // Hours 0 to 11 take the AM marker, 12 to 23 the PM marker.
    const std::u16string& marker = time.hour < 12 ? locale.amMarker : locale.pmMarker;
    std::u16string text;
    text.reserve(picture.size() + 16);
    walkPicture(
        picture, isTimeLetter,
        [&](char16_t letter, int count) {
            // Runs longer than two letters still pad to two digits, so hhh reads as hh.
            const int digits = std::min(count, 2);
            switch (letter) {
            case u'h':
                // 12-hour clock: hour 0 shows 12, 13 shows 1, 12 stays 12.
                appendNumber(text, time.hour % 12 == 0 ? 12 : time.hour % 12, digits);
                break;
            case u'H':
                appendNumber(text, time.hour, digits);
                break;
            case u'm':
                appendNumber(text, time.minute, digits);
                break;
            case u's':
                appendNumber(text, time.second, digits);
                break;
            default: // t
                // t writes the marker's first character (a surrogate pair whole); tt or longer
                // writes the whole marker.
                text += count == 1 ? firstCharacter(marker) : std::u16string_view(marker);
                break;
            }
        },
        [&text](std::u16string_view literal) { text += literal; });
    return text;
}

} // namespace Halden::Qm::System::Host
