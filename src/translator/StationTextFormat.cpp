#include "translator/StationTextFormat.h"

#include <array>
#include <utility>

namespace Halden::Qm::Standard::StationText {

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kComma = u',';
constexpr char16_t kSpace = u' ';

// Where the field at the start of rest ends: before the first comma with an
// even number of quotes ahead of it (a comma after an odd number lies inside
// quotes), else at the end of rest.
std::size_t fieldEnd(std::u16string_view rest) noexcept {
    bool insideQuotes = false;
    for (std::size_t at = 0; at < rest.size(); ++at) {
        if (rest[at] == kQuote) {
            insideQuotes = !insideQuotes;
        } else if (rest[at] == kComma && !insideQuotes) {
            return at;
        }
    }
    return rest.size();
}

// The field without its enclosing quotes. The opening quote may follow spaces;
// the closing one is the last character but spaces, and goes together with
// them. A field whose first character but spaces is no quote stays as it is.
std::u16string_view unquote(std::u16string_view field) noexcept {
    const std::size_t first = field.find_first_not_of(kSpace);
    if (first == std::u16string_view::npos || field[first] != kQuote) {
        return field;
    }
    field.remove_prefix(first + 1);
    const std::size_t last = field.find_last_not_of(kSpace);
    if (last != std::u16string_view::npos && field[last] == kQuote) {
        field = field.substr(0, last);
    }
    return field;
}

// Every pair of adjacent quotes made one.
std::u16string unescape(std::u16string_view field) {
    std::u16string plain;
    plain.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        plain.push_back(field[at]);
        if (field[at] == kQuote && at + 1 < field.size() && field[at + 1] == kQuote) {
            ++at;
        }
    }
    return plain;
}

// Removes every occurrence of key, left to right in one pass.
std::u16string withoutKey(std::u16string_view field, std::u16string_view key) {
    std::u16string rest;
    rest.reserve(field.size());
    std::size_t from = 0;
    for (std::size_t at = field.find(key); at != std::u16string_view::npos; at = field.find(key, from)) {
        rest.append(field.substr(from, at - from));
        from = at + key.size();
    }
    rest.append(field.substr(from));
    return rest;
}

} // namespace

std::u16string QuoteField(std::u16string_view field) {
    std::u16string quoted;
    quoted.reserve(field.size() + 2);
    bool needsQuotes = false;
    for (const char16_t unit : field) {
        quoted.push_back(unit);
        if (unit == kQuote) {
            quoted.push_back(kQuote);
            needsQuotes = true;
        } else if (unit == kComma) {
            needsQuotes = true;
        }
    }
    if (needsQuotes) {
        quoted.insert(quoted.begin(), kQuote);
        quoted.push_back(kQuote);
    }
    return quoted;
}

std::vector<std::u16string> SplitFields(std::u16string_view line) {
    std::vector<std::u16string> fields;
    std::u16string_view rest = line;
    while (!rest.empty()) {
        // An empty field (two commas in a row, or a comma first) names no key:
        // it is passed over, so that it cannot glue itself to the next field.
        if (rest.front() == kComma) {
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t end = fieldEnd(rest);
        const std::u16string_view field = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        fields.push_back(unescape(unquote(field)));
    }
    return fields;
}

System::String Compose(const StationProgram& program) {
    const std::array<std::pair<std::u16string_view, const System::String*>, 3> fields{{
        {kStationNameKey, &program.StationName},
        {kStationNumberKey, &program.StationNumber},
        {kProgramTitleKey, &program.ProgramTitle},
    }};
    std::u16string line;
    for (const auto& [key, value] : fields) {
        if (!line.empty()) {
            line.push_back(kComma);
        }
        std::u16string field(key);
        field.append(value->View());
        line.append(QuoteField(field));
    }
    return System::String(std::move(line));
}

void Parse(std::u16string_view line, StationProgram& program) {
    // Tried in this order: a field holding several keys belongs to the first.
    const std::array<std::pair<std::u16string_view, System::String StationProgram::*>, 3> keys{{
        {kStationNameKey, &StationProgram::StationName},
        {kStationNumberKey, &StationProgram::StationNumber},
        {kProgramTitleKey, &StationProgram::ProgramTitle},
    }};
    for (const std::u16string& field : SplitFields(line)) {
        for (const auto& [key, member] : keys) {
            if (field.find(key) == std::u16string::npos) {
                continue;
            }
            std::u16string value = withoutKey(field, key);
            value.erase(0, value.find_first_not_of(kSpace));
            program.*member = System::String(std::move(value));
            break;
        }
    }
}

} // namespace Halden::Qm::Standard::StationText
