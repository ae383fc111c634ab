/*
 * Builds the table of translator operations that `standard say` offers: for each, a name, its
 * parameter list and a call that unpacks the parsed values by position and prints the translator's
 * answer. ParseArguments produces the values in the kinds the parameters declare, so the accessors
 * here use std::get with the matching alternative and index. A parameter list and its lambda must
 * therefore change together. Each call returns an exit status: 0 after printing, or 1 after a
 * failure HRESULT. The date operations first check their fields and throw CLI::ValidationError.
 * The table is built once, on the first call of TranslatorOperations.
 */
#include "SayOperations.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "JsonText.h"
#include "Standard/EndUserTroubleExpression.h"
#include "System/DateTime.h"
#include "System/Exception.h"
#include "TroubleText.h"

namespace Halden::Qm::Standard::Cli {

namespace {

using K = ArgumentKind;
using Values = const std::vector<ArgumentValue>&;
using Translator = IStandardExpressionTranslator&;

// These accessors read a value by position. std::get throws std::bad_variant_access when the index
// holds another kind, so each index must match the parameter's place and kind in its list. A
// Channel parameter counts as one value here, not three.
std::int32_t i32(Values values, std::size_t index) { return std::get<std::int32_t>(values[index]); }
std::int64_t i64(Values values, std::size_t index) { return std::get<std::int64_t>(values[index]); }
std::uint64_t u64(Values values, std::size_t index) { return std::get<std::uint64_t>(values[index]); }
bool flag(Values values, std::size_t index) { return std::get<bool>(values[index]); }
const System::String& text(Values values, std::size_t index) {
    return std::get<System::String>(values[index]);
}
const System::DateTime& dateTime(Values values, std::size_t index) {
    return std::get<System::DateTime>(values[index]);
}
const ChannelInfo& channel(Values values, std::size_t index) { return std::get<ChannelInfo>(values[index]); }

// The date fields of the date operations: each 0 (not given: today's stands
// in) or part of a date the system formats (the years 1601 to 30827). A day
// past its month would come back as an empty text and exit status 0.
void requireDate(std::int32_t year, std::int32_t month, std::int32_t day) {
    // refuse always throws, so the first failed check ends the function.
    const auto refuse = [&](const char* name, const std::string& why) {
        throw CLI::ValidationError(name, why);
    };
    // Year 0 passes as "not given", while 1600 and 30828 are refused.
    if (year != 0 && (year < 1601 || year > 30827)) {
        refuse("YEAR", std::to_string(year) + " is not 0 or a year from 1601 to 30827");
    }
    // Month 0 likewise means not given, and a negative month is refused.
    if (month < 0 || month > 12) {
        refuse("MONTH", std::to_string(month) + " is not 0 or a month from 1 to 12");
    }
    // Without a year, this year's calendar holds, as the library takes it.
    const std::int32_t calendarYear = year != 0 ? year : System::DateTime::GetNow().GetYear();
    // Gregorian rule: 2024 and 2000 are leap years and 2100 is not.
    const bool leap = calendarYear % 4 == 0 && (calendarYear % 100 != 0 || calendarYear % 400 == 0);
    constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // With no month, any day up to 31 is allowed. Otherwise kDays gives the month's length, with
    // February lowered to 28 outside leap years: for year 2023 and month 2, last is 28, so day 29
    // is refused.
    const int last = month == 0 ? 31 : (month == 2 && !leap ? 28 : kDays[month - 1]);
    if (day < 0 || day > last) {
        refuse("DAY", std::to_string(day) + " is not 0 or a day from 1 to " + std::to_string(last) +
                          (month == 0 ? "" : " of that month"));
    }
}

// Returns 0 so that an operation's lambda can return print(...) as its exit status.
int print(const System::String& result) {
    std::cout << result.ToUtf8() << "\n";
    return 0;
}

// As `standard trouble` shows a trouble.
int printTrouble(const EndUserTroubleExpression& trouble) {
    PrintTrouble(trouble, false);
    return 0;
}

// A failure result of the two station-text operations: said, exit status 1.
int hresultFailure(const char* operation, System::Win32::HRESULT result) {
    char code[16];
    // The HRESULT is shown as its 32 bits in eight uppercase hexadecimal digits, so a result of -1
    // prints as 0xFFFFFFFF.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    std::cerr << "standard: " << operation << " failed (HRESULT " << code << ")\n";
    return 1;
}

// An exception with the code, context and throw position given, as a caught
// one would carry them.
class GivenException final : public System::Exception {
public:
    // Code and context go to the System::Exception base. The file number and line are kept here
    // and returned by the two overrides in place of a real throw site's.
    GivenException(std::int32_t code, std::int32_t context, std::int32_t fileNo, std::int32_t line)
        : Exception(code, context), m_fileNo(fileNo), m_line(line) {}
    std::int32_t GetThrowFileNo() const override { return m_fileNo; }
    std::int32_t GetThrowLine() const override { return m_line; }

private:
    std::int32_t m_fileNo;
    std::int32_t m_line;
};

// Each entry's parameters give the names and kinds that ParseArguments reads, in the order the
// lambda's indexes assume. The shared Parameter constants give operations the same name and kind
// for alike arguments. The list order is the order the help footer shows.
std::vector<TranslatorOperation> makeOperations() {
    const Parameter value{"VALUE", K::Int32};
    const Parameter seconds{"SECONDS", K::Int64};
    const Parameter rate{"RATE", K::UInt64};
    const Parameter application{"APPLICATION", K::Int32};
    return {
        {"GetDateExpression",
         {{"YEAR", K::Int32},
          {"MONTH", K::Int32},
          {"DAY", K::Int32},
          {"WITH_DAY_OF_WEEK", K::Bool},
          {"DAY_OF_WEEK", K::Int32},
          {"ALTERNATE_FORM", K::Bool}},
         [](Translator t, Values v) {
             // The date is checked before the call. Fields the library would answer with an empty
             // text are refused as a usage error (exit status 2) rather than printed as an empty
             // line.
             requireDate(i32(v, 0), i32(v, 1), i32(v, 2));
             return print(
                 t.GetDateExpression(i32(v, 0), i32(v, 1), i32(v, 2), flag(v, 3), i32(v, 4), flag(v, 5)));
         }},
        {"GetDateHourExpression",
         {{"YEAR", K::Int32}, {"MONTH", K::Int32}, {"DAY", K::Int32}, {"HOUR", K::Int32}},
         [](Translator t, Values v) {
             // Same date check; HOUR is passed on without a check.
             requireDate(i32(v, 0), i32(v, 1), i32(v, 2));
             return print(t.GetDateHourExpression(i32(v, 0), i32(v, 1), i32(v, 2), i32(v, 3)));
         }},
        {"GetDayOfWeekName",
         {{"DAY_OF_WEEK", K::Int32}, {"RESERVED", K::Int32}, {"FULL_NAME", K::Bool}},
         [](Translator t, Values v) { return print(t.GetDayOfWeekName(i32(v, 0), i32(v, 1), flag(v, 2))); }},
        {"GetTimeExpression",
         {{"HOUR", K::Int32}, {"MINUTE", K::Int32}, {"SECOND", K::Int32}},
         [](Translator t, Values v) { return print(t.GetTimeExpression(i32(v, 0), i32(v, 1), i32(v, 2))); }},
        {"GetTimeWithSecondsExpression",
         {{"HOUR", K::Int32}, {"MINUTE", K::Int32}, {"SECOND", K::Int32}},
         [](Translator t, Values v) {
             return print(t.GetTimeWithSecondsExpression(i32(v, 0), i32(v, 1), i32(v, 2)));
         }},
        {"GetDurationExpression",
         {seconds},
         [](Translator t, Values v) { return print(t.GetDurationExpression(i64(v, 0))); }},
        {"GetNumberExpression",
         {value},
         [](Translator t, Values v) { return print(t.GetNumberExpression(i32(v, 0))); }},
        {"GetScheduleExpression",
         {{"START", K::DateTime}, {"END", K::DateTime}},
         [](Translator t, Values v) {
             // parseDateTime has already made sure both times exist, but START is not required to
             // come before END.
             return print(t.GetScheduleExpression(dateTime(v, 0), dateTime(v, 1)));
         }},
        {"GetCountExpression",
         {{"COUNT", K::Int32}},
         [](Translator t, Values v) { return print(t.GetCountExpression(i32(v, 0))); }},
        {"GetHourMinuteDurationExpression",
         {seconds},
         [](Translator t, Values v) { return print(t.GetHourMinuteDurationExpression(i64(v, 0))); }},
        {"GetClockDurationExpression",
         {seconds},
         [](Translator t, Values v) { return print(t.GetClockDurationExpression(i64(v, 0))); }},
        {"GetShortClockDurationExpression",
         {seconds},
         [](Translator t, Values v) { return print(t.GetShortClockDurationExpression(i64(v, 0))); }},
        {"GetTodayFileName", {}, [](Translator t, Values) { return print(t.GetTodayFileName()); }},
        {"GetNumberPairExpression",
         {{"FIRST", K::Int32}, {"SECOND", K::Int32}},
         [](Translator t, Values v) { return print(t.GetNumberPairExpression(i32(v, 0), i32(v, 1))); }},
        {"GetChannelExpression",
         {{"CHANNEL", K::Channel}},
         [](Translator t, Values v) { return print(t.GetChannelExpression(channel(v, 0))); }},
        {"GetQuotedTextExpression",
         {{"TEXT", K::Text}},
         [](Translator t, Values v) { return print(t.GetQuotedTextExpression(text(v, 0))); }},
        {"GetNumberTextExpression",
         {value},
         [](Translator t, Values v) { return print(t.GetNumberTextExpression(i32(v, 0))); }},
        {"GetByteSizeExpression",
         {{"BYTES", K::UInt64}},
         [](Translator t, Values v) { return print(t.GetByteSizeExpression(u64(v, 0))); }},
        {"GetBitRateExpression",
         {rate, {"UNIT", K::Int32}},
         [](Translator t, Values v) { return print(t.GetBitRateExpression(u64(v, 0), i32(v, 1))); }},
        {"GetBitRateClassExpression",
         {rate},
         [](Translator t, Values v) { return print(t.GetBitRateClassExpression(u64(v, 0))); }},
        {"GetBitRateClassDetailExpression",
         {rate},
         [](Translator t, Values v) { return print(t.GetBitRateClassDetailExpression(u64(v, 0))); }},
        {"GetApplicationDisplayName",
         {application},
         [](Translator t, Values v) { return print(t.GetApplicationDisplayName(i32(v, 0))); }},
        {"GetApplicationCaption",
         {application},
         [](Translator t, Values v) { return print(t.GetApplicationCaption(i32(v, 0))); }},
        {"GetApplicationKeyName",
         {application},
         [](Translator t, Values v) { return print(t.GetApplicationKeyName(i32(v, 0))); }},
        {"GetApplicationIdName",
         {application},
         [](Translator t, Values v) { return print(t.GetApplicationIdName(i32(v, 0))); }},
        {"GetNoticeExpression",
         {{"KIND", K::Int32}, {"FLAG", K::Bool}},
         [](Translator t, Values v) { return print(t.GetNoticeExpression(i32(v, 0), flag(v, 1))); }},
        {"GetLevelExpression",
         {{"LEVEL", K::Int32}},
         [](Translator t, Values v) { return print(t.GetLevelExpression(i32(v, 0))); }},
        {"GetCommandLineSuffix",
         {{"KIND", K::Int32}},
         [](Translator t, Values v) { return print(t.GetCommandLineSuffix(i32(v, 0))); }},
        {"GetTroubleExpressionFromException",
         {{"CODE", K::Int32}, {"CONTEXT", K::Int32}, {"FILE_NUMBER", K::Int32}, {"LINE", K::Int32}},
         [](Translator t, Values v) {
             // The four numbers go into a GivenException, so the translator sees them as a caught
             // exception's code, context, file number and line.
             const GivenException error(i32(v, 0), i32(v, 1), i32(v, 2), i32(v, 3));
             return printTrouble(t.GetTroubleExpressionFromException(error));
         }},
        {"GetTroubleExpression",
         {{"CODE", K::Int32}, {"CONTEXT", K::Int32}, {"DETAIL1", K::Int32}, {"DETAIL2", K::Int32}},
         [](Translator t, Values v) {
             // Code and context are cast to the library's enums as given, with no range check, so
             // any 32-bit value reaches the translator.
             return printTrouble(t.GetTroubleExpression(static_cast<TroubleCode>(i32(v, 0)),
                                                        static_cast<TroubleContext>(i32(v, 1)), i32(v, 2),
                                                        i32(v, 3)));
         }},
        {"GetUnknownChannelNameFormat",
         {},
         [](Translator t, Values) { return print(t.GetUnknownChannelNameFormat()); }},
        {"GetProgramStartExpression",
         {{"START", K::DateTime}, {"CHANNEL", K::Channel}},
         [](Translator t, Values v) {
             return print(t.GetProgramStartExpression(dateTime(v, 0), channel(v, 1)));
         }},
        {"GetSelectionExpression",
         {value},
         [](Translator t, Values v) { return print(t.GetSelectionExpression(i32(v, 0))); }},
        {"GetAlternateSelectionExpression",
         {value},
         [](Translator t, Values v) { return print(t.GetAlternateSelectionExpression(i32(v, 0))); }},
        {"GetSwitchExpression",
         {value},
         [](Translator t, Values v) { return print(t.GetSwitchExpression(i32(v, 0))); }},
        {"GetCategoryExpression",
         {value},
         [](Translator t, Values v) { return print(t.GetCategoryExpression(i32(v, 0))); }},
        {"GetStageExpression",
         {value},
         [](Translator t, Values v) { return print(t.GetStageExpression(i32(v, 0))); }},
        {"GetLabelExpression",
         {{"CODE", K::Int32}},
         [](Translator t, Values v) { return print(t.GetLabelExpression(i32(v, 0))); }},
        {"GetMediaFormatName",
         {{"CODE", K::Int32}},
         [](Translator t, Values v) { return print(t.GetMediaFormatName(i32(v, 0))); }},
        {"GetCodecName",
         {{"CODE", K::Int32}},
         [](Translator t, Values v) { return print(t.GetCodecName(i32(v, 0))); }},
        {"ComposeStationProgramText",
         {{"STATION_NAME", K::Text}, {"STATION_NUMBER", K::Text}, {"PROGRAM_TITLE", K::Text}},
         [](Translator t, Values v) {
             StationProgram program;
             program.StationName = text(v, 0);
             program.StationNumber = text(v, 1);
             program.ProgramTitle = text(v, 2);
             System::String line;
             const auto result = t.ComposeStationProgramText(program, line);
             // A negative HRESULT counts as failure: it is reported on standard error with exit
             // status 1 and prints nothing on standard output. Zero or a positive result prints
             // the composed line.
             return result < 0 ? hresultFailure("ComposeStationProgramText", result) : print(line);
         }},
        {"ParseStationProgramText",
         {{"LINE", K::Text}},
         [](Translator t, Values v) {
             StationProgram program;
             // The translator fills program; on a negative result its fields are not printed.
             const auto result = t.ParseStationProgramText(program, text(v, 0));
             if (result < 0) {
                 return hresultFailure("ParseStationProgramText", result);
             }
             // false selects the labelled lines rather than JSON.
             PrintStationProgram(program, false);
             return 0;
         }},
        {"GetTextNumberExpression",
         {{"TEXT", K::Text}, value},
         [](Translator t, Values v) { return print(t.GetTextNumberExpression(text(v, 0), i32(v, 1))); }},
    };
}

} // namespace

// Prints the three fields either as one JSON object, with each value escaped by JsonString, or as
// labelled lines. The padding aligns the values under the longest label, stationNumber.
void PrintStationProgram(const StationProgram& program, bool json) {
    const std::string name = program.StationName.ToUtf8();
    const std::string number = program.StationNumber.ToUtf8();
    const std::string title = program.ProgramTitle.ToUtf8();
    if (json) {
        std::cout << "{\"stationName\": " << JsonString(name) << ", \"stationNumber\": " << JsonString(number)
                  << ", \"programTitle\": " << JsonString(title) << "}\n";
    } else {
        std::cout << "stationName:   " << name << "\nstationNumber: " << number
                  << "\nprogramTitle:  " << title << "\n";
    }
}

const std::vector<TranslatorOperation>& TranslatorOperations() {
    // A function-local static, built on the first call and kept for the rest of the process, so
    // the references handed out stay valid and every caller sees the same order.
    static const std::vector<TranslatorOperation> operations = makeOperations();
    return operations;
}

} // namespace Halden::Qm::Standard::Cli
