#include "translator/StationTextFormat.h"

#include <array>
#include <exception>
#include <new>
#include <optional>
#include <utility>

namespace Halden::Qm::Standard::StationText {

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kComma = u',';
constexpr char16_t kSpace = u' ';

// Where the field at the start of rest ends. A rest that begins with a comma
// is one field to its end; else the field ends before the first comma with an
// even number of quotes ahead of it (a comma after an odd number lies inside
// quotes), or at the end of rest when no comma qualifies.
std::size_t fieldEnd(std::u16string_view rest) noexcept {
    if (!rest.empty() && rest.front() == kComma) {
        return rest.size();
    }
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
// the closing one is sought from the last character back to the second after
// the opening quote, passing over spaces, and goes together with them. A field
// whose first character but spaces is no quote stays as it is.
std::u16string_view unquote(std::u16string_view field) noexcept {
    const std::size_t first = field.find_first_not_of(kSpace);
    if (first == std::u16string_view::npos || field[first] != kQuote) {
        return field;
    }
    field.remove_prefix(first + 1);
    for (std::size_t at = field.size(); at-- > 1;) {
        if (field[at] == kSpace) {
            continue;
        }
        if (field[at] == kQuote) {
            field = field.substr(0, at);
        }
        break;
    }
    return field;
}

// A test's planned failure of a string operation (see FailStringOperationAfter).
thread_local std::optional<std::size_t> t_operationsBeforeFailure;

// Called before each string operation of splitting and escaping.
void stringOperation() {
    if (!t_operationsBeforeFailure) {
        return;
    }
    if (*t_operationsBeforeFailure == 0) {
        t_operationsBeforeFailure.reset();
        throw std::bad_alloc();
    }
    --*t_operationsBeforeFailure;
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

void FailStringOperationAfter(std::optional<std::size_t> operations) noexcept {
    t_operationsBeforeFailure = operations;
}

std::u16string QuoteField(std::u16string_view field) {
    stringOperation();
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
    try {
        while (!rest.empty()) {
            const std::size_t end = fieldEnd(rest);
            const std::u16string_view field = rest.substr(0, end);
            rest.remove_prefix(end < rest.size() ? end + 1 : end);
            stringOperation();
            fields.push_back(unescape(unquote(field)));
        }
    } catch (const std::exception&) {
        // A string operation that fails (an exhausted heap) ends the
        // splitting: the fields gathered so far are the line's.
    }
    return fields;
}

System::String Compose(const StationProgram& program) {
    std::array<std::u16string, 3> fields{
        std::u16string(kStationNameKey) + program.StationName.Str(),
        std::u16string(kStationNumberKey) + program.StationNumber.Str(),
        std::u16string(kProgramTitleKey) + program.ProgramTitle.Str(),
    };
    try {
        for (std::u16string& field : fields) {
            field = QuoteField(field);
        }
    } catch (const std::exception&) {
        // A string operation that fails (an exhausted heap) ends the escaping:
        // the field it failed on and those after it are written as they are.
    }
    std::u16string line = std::move(fields[0]);
    for (std::size_t at = 1; at < fields.size(); ++at) {
        line.push_back(kComma);
        line.append(fields[at]);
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
