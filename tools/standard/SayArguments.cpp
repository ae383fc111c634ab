/*
 * Turns the command-line words of a `standard say` operation into typed values, one per parameter,
 * checking each word against its ArgumentKind. ArgumentNames expands each Channel parameter into
 * three names. ParseArguments compares the word count with that expanded list before reading
 * anything. It then walks the parameters and the words together with one cursor: three words make
 * a ChannelInfo, and one word makes each other value. Every malformed word ends in a
 * CLI::ValidationError that names the argument and the form expected.
 */
#include "SayArguments.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

#include "ArgumentText.h"
#include "Numbers.h"

namespace Halden::Qm::Standard::Cli {

namespace {

// A hexadecimal word is read unsigned and its bits are kept as they stand, so 0xFFFFFFFF gives -1;
// a decimal word goes through ParseInt32 with its sign.
std::optional<std::int32_t> parseInt32(std::string_view text) {
    if (IsHexNumber(text)) {
        const auto bits = ParseUInt32(text);
        return bits ? std::optional<std::int32_t>(static_cast<std::int32_t>(*bits)) : std::nullopt;
    }
    return ParseInt32(text);
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Callers reach this only with month 1 to 12, since the range test before it short-circuits.
// February gets 29 in a leap year, so 2000 (divisible by 400) has 29 days and 1900 has 28.
int daysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// YYYY-MM-DDTHH:MM of a date that exists (year 1 to 9999) and a time of day.
std::optional<System::DateTime> parseDateTime(std::string_view text) {
    // Each 'd' stands for one ASCII digit and every other character must match exactly. So
    // '2024-02-29T07:05' passes, while '2024-2-29T7:05' already fails on its length.
    constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd";
    if (text.size() != kPattern.size()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const bool digit = text[index] >= '0' && text[index] <= '9';
        if (kPattern[index] == 'd' ? !digit : text[index] != kPattern[index]) {
            return std::nullopt;
        }
    }
    // Offsets follow the pattern: year at 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15. The
    // fields hold only digits, so none is negative.
    const auto field = [&](std::size_t start, std::size_t length) {
        return static_cast<int>(*ParseInt32(text.substr(start, length))); // digits checked above
    };
    const int year = field(0, 4);
    const int month = field(5, 2);
    const int day = field(8, 2);
    const int hour = field(11, 2);
    const int minute = field(14, 2);
    // Year 0000 is refused, and 2023-02-29 fails because daysInMonth gives 28. Hour 24 and minute
    // 60 fail too. Seconds are always set to 0.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59) {
        return std::nullopt;
    }
    return System::DateTime(year, month, day, hour, minute, 0);
}

[[noreturn]] void malformed(const std::string& name, const std::string& text, const char* expected) {
    throw CLI::ValidationError(name, "'" + ShownText(text) + "' is not " + expected);
}

constexpr const char* kInt32Form = "a 32-bit number (decimal, or 0x and hexadecimal digits)";

std::int32_t int32Argument(const std::string& name, const std::string& text) {
    const auto value = parseInt32(text);
    if (!value) {
        malformed(name, text, kInt32Form);
    }
    return *value;
}

// Each failing case calls malformed, which never returns, so control never falls into the next
// case. Text ends in the conversion below, and Channel words are read by ParseArguments itself,
// not here.
ArgumentValue parseOne(const std::string& name, ArgumentKind kind, const std::string& text) {
    switch (kind) {
    case ArgumentKind::Int32:
        return int32Argument(name, text);
    case ArgumentKind::Int64:
        if (const auto value = ParseInt64(text)) {
            return *value;
        }
        malformed(name, text, "a 64-bit number (decimal, or 0x and hexadecimal digits)");
    case ArgumentKind::UInt64:
        if (const auto value = ParseUInt64(text)) {
            return *value;
        }
        malformed(name, text, "a 64-bit unsigned number (decimal, or 0x and hexadecimal digits)");
    case ArgumentKind::Bool:
        if (text == "true" || text == "false") {
            return ArgumentValue(std::in_place_type<bool>, text == "true");
        }
        malformed(name, text, "true or false");
    case ArgumentKind::DateTime:
        if (const auto value = parseDateTime(text)) {
            return *value;
        }
        malformed(name, text, "a date and time YYYY-MM-DDTHH:MM that exists");
    case ArgumentKind::Text:
    case ArgumentKind::Channel:
        break;
    }
    return System::String::FromUtf8(text);
}

} // namespace

std::vector<std::string> ArgumentNames(const std::vector<Parameter>& parameters) {
    std::vector<std::string> names;
    for (const Parameter& parameter : parameters) {
        // A channel parameter CHANNEL becomes CHANNEL_NAME, CHANNEL_KIND and CHANNEL_NUMBER, the
        // names the usage text and the errors show.
        if (parameter.kind == ArgumentKind::Channel) {
            for (const char* field : {"_NAME", "_KIND", "_NUMBER"}) {
                names.push_back(parameter.name + std::string(field));
            }
        } else {
            names.emplace_back(parameter.name);
        }
    }
    return names;
}

std::vector<ArgumentValue> ParseArguments(const std::string& operation,
                                          const std::vector<Parameter>& parameters,
                                          const std::vector<std::string>& arguments) {
    const std::vector<std::string> names = ArgumentNames(parameters);
    // The count is checked against the expanded names, so GetProgramStartExpression needs 4 words:
    // START plus the three of CHANNEL. The message reads, for example, "takes 1 argument (VALUE),
    // 3 given", and it leaves out the parenthesis when there are no parameters.
    if (arguments.size() != names.size()) {
        std::string usage;
        for (const auto& name : names) {
            usage += " " + name;
        }
        throw CLI::ValidationError(operation, "takes " + std::to_string(names.size()) + " argument" +
                                                  (names.size() == 1 ? "" : "s") +
                                                  (usage.empty() ? "" : " (" + usage.substr(1) + ")") + ", " +
                                                  std::to_string(arguments.size()) + " given");
    }
    std::vector<ArgumentValue> values;
    // next indexes both arguments and names, which stay in step because both come from the same
    // expansion. The count check above keeps next + 2 in range.
    std::size_t next = 0;
    for (const Parameter& parameter : parameters) {
        if (parameter.kind == ArgumentKind::Channel) {
            ChannelInfo channel;
            // The channel's name is taken as text without a check. Kind and number are read like
            // Int32, and their errors name NAME_KIND or NAME_NUMBER.
            channel.Name = System::String::FromUtf8(arguments[next]);
            channel.Kind = int32Argument(names[next + 1], arguments[next + 1]);
            channel.Number = int32Argument(names[next + 2], arguments[next + 2]);
            values.emplace_back(std::move(channel));
            next += 3;
        } else {
            values.push_back(parseOne(names[next], parameter.kind, arguments[next]));
            ++next;
        }
    }
    return values;
}

} // namespace Halden::Qm::Standard::Cli
