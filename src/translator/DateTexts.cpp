/*
 * Builds date, hour, time, schedule and file-name texts from resource templates and the locale.
 * GetDateExpression is the core: it picks a template by which of year, month and day are given,
 * fills the rest from today's date, renders it through datePicture, and can append a day-of-week
 * text. The other texts call it and join its result with time, hour or channel texts where they
 * need them.
 */
#include <cstdint>

#include "System/DateTime.h"
#include "frame/LoadResourceString.h"
#include "frame/TemplateFormat.h"
#include "host/Environment.h"
#include "translator/DatePictures.h"
#include "translator/StandardExpressionTranslator2.h"
#include "translator/TranslatorSupport.h"

namespace Halden::Qm::Standard {

namespace {

using System::String;
using System::Host::LocaleItem;
using System::Host::SystemTime;
using Translator::datePicture;

// Date templates by the fields given; the alternate forms are 4 higher.
constexpr unsigned int kYearOnly = 1034;
constexpr unsigned int kYearMonth = 1035;
constexpr unsigned int kYearMonthDay = 1036;
constexpr unsigned int kMonthDay = 1037;
constexpr unsigned int kAlternateOffset = 4;
// Day-of-week texts for Sunday to Saturday, and the picture of the date's own day.
constexpr unsigned int kDayOfWeekFirst = 1026;
constexpr unsigned int kDayOfWeekPicture = 1042;
// A day-of-week value of 7 asks for the day the date itself falls on; 0 to 6 choose fixed texts
// starting at Sunday, and 7 also bounds that range.
constexpr int kDayOfWeekOfDate = 7;
constexpr unsigned int kJapaneseHour = 1043;
constexpr unsigned int kSchedule = 30091;

// The characters a file name may not hold, in the order they are replaced.
constexpr std::u16string_view kFileNameForbidden = u"\\/:*?\"<>|";

// Narrows to 16 bits without a check: 70000 becomes 4464.
std::uint16_t field(int value) { return static_cast<std::uint16_t>(value); }

} // namespace

String StandardExpressionTranslator2::GetDateExpression(int year, int month, int day, bool withDayOfWeek,
                                                        int dayOfWeek, bool alternateForm) {
    // Today stands in for the fields not given; a full date needs no clock
    // (a date picture shows no time of day).
    SystemTime date = year != 0 && month != 0 && day != 0 ? SystemTime{} : Translator::LocalNow();
    date.minute = 0;
    date.second = 0;
    date.milliseconds = 0;
    unsigned int id = 0; // no template: the string table has no string 0
    if (year != 0 && month == 0 && day == 0) {
        date.year = field(year);
        // Day 1 keeps the date real whatever today's day is; today's 31st kept in a 30-day month
        // would make datePicture return empty. The month stays today's.
        date.day = 1;
        id = kYearOnly;
    } else if (year != 0 && month != 0 && day == 0) {
        date.year = field(year);
        date.month = field(month);
        date.day = 1;
        id = kYearMonth;
    } else if (year != 0 && month != 0 && day != 0) {
        date.year = field(year);
        date.month = field(month);
        date.day = field(day);
        id = kYearMonthDay;
    } else if (year == 0 && month != 0 && day != 0) {
        // Today's year stays, so month 2, day 29 gives an empty text in a year that is not a leap
        // year.
        date.month = field(month);
        date.day = field(day);
        id = kMonthDay;
    }
    if (alternateForm && id != 0) {
        // Only a found template moves to its alternate: year and month read 1035 + 4 = 1039, while
        // an unmatched combination such as day alone stays at 0.
        id += kAlternateOffset;
    }
    String text = datePicture(loadResourceText(id), date);
    if (!withDayOfWeek) {
        return text;
    }
    // Japanese puts the day right after the date; other languages leave a space.
    const String separator = Translator::IsJapaneseLanguage().value_or(false) ? String() : String(u" ");
    String dayText;
    if (dayOfWeek >= 0 && dayOfWeek < kDayOfWeekOfDate) {
        dayText = loadResourceString(kDayOfWeekFirst + static_cast<unsigned int>(dayOfWeek));
    } else if (dayOfWeek == kDayOfWeekOfDate) {
        dayText = datePicture(loadResourceText(kDayOfWeekPicture), date);
    }
    // Any other dayOfWeek leaves dayText empty, but the separator is still appended.
    return text + separator + dayText;
}

String StandardExpressionTranslator2::GetDateHourExpression(int year, int month, int day, int hour) {
    // Here an unknown language counts as Japanese, the opposite of GetDateExpression's default, so
    // the hour comes from the template filled with the bare hour number.
    const String hourText = Translator::IsJapaneseLanguage().value_or(true)
                                ? FillTemplate(loadResourceString(kJapaneseHour).View(), hour)
                                : GetTimeExpression(hour, 0, 0);
    const String dateText = GetDateExpression(year, month, day, false, kDayOfWeekOfDate, true);
    return dateText + u" " + hourText;
}

String StandardExpressionTranslator2::GetDayOfWeekName(int dayOfWeek, int, bool fullName) {
    // Windows numbers the day names from Monday (1) to Sunday (7).
    const std::uint32_t first =
        static_cast<std::uint32_t>(fullName ? LocaleItem::DayName1 : LocaleItem::AbbreviatedDayName1);
    const std::uint32_t offset =
        dayOfWeek >= 1 && dayOfWeek <= 6 ? static_cast<std::uint32_t>(dayOfWeek - 1) : 6;
    return Translator::LocaleText(static_cast<LocaleItem>(first + offset));
}

String StandardExpressionTranslator2::GetTimeExpression(int hour, int minute, int second) {
    return Translator::timePicture(hour, minute, second, false);
}

String StandardExpressionTranslator2::GetTimeWithSecondsExpression(int hour, int minute, int second) {
    return Translator::timePicture(hour, minute, second, true);
}

String StandardExpressionTranslator2::GetScheduleExpression(const System::DateTime& start,
                                                            const System::DateTime& end) {
    // Only start's date is shown, with its own day of week; end contributes just its hour and
    // minute, and seconds are dropped from both.
    const String date =
        GetDateExpression(start.GetYear(), start.GetMonth(), start.GetDay(), true, kDayOfWeekOfDate, false);
    const String startTime = GetTimeExpression(start.GetHour(), start.GetMinute(), 0);
    const String endTime = GetTimeExpression(end.GetHour(), end.GetMinute(), 0);
    return FillTemplate(loadResourceString(kSchedule).View(), date, startTime, endTime);
}

String StandardExpressionTranslator2::GetTodayFileName() {
    const SystemTime now = Translator::LocalNow();
    // The alternate form and the space removal below both follow the language, with an unknown
    // language treated as Japanese.
    const bool japanese = Translator::IsJapaneseLanguage().value_or(true);
    std::u16string text =
        GetDateExpression(now.year, now.month, now.day, false, kDayOfWeekOfDate, japanese).Str();
    // Every forbidden character becomes a hyphen, so a date separator such as a slash or colon can
    // stand in a file name.
    for (const char16_t forbidden : kFileNameForbidden) {
        for (char16_t& c : text) {
            if (c == forbidden) {
                c = u'-';
            }
        }
    }
    if (japanese) {
        std::erase(text, u' ');
    }
    return String(std::move(text));
}

String StandardExpressionTranslator2::GetProgramStartExpression(const System::DateTime& start,
                                                                const ChannelInfo& channel) {
    // The year is always shown, also to Japanese users.
    const String date =
        GetDateExpression(start.GetYear(), start.GetMonth(), start.GetDay(), true, kDayOfWeekOfDate, false);
    const String time = GetTimeExpression(start.GetHour(), start.GetMinute(), 0);
    const String channelText = GetChannelExpression(channel);
    return FillTemplate(u"%s %s %s", date, time, channelText);
}

} // namespace Halden::Qm::Standard
