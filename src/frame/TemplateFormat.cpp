#include "frame/TemplateFormat.h"

#include <cstdio>
#include <string>

namespace Halden::Qm::Standard {

namespace {

struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    char letter = 0;
};

bool isFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'0' || c == u'#'; }

// Parses digits at pos; -1 when there are none. Values are capped to keep
// a hostile template from asking for gigabytes of padding.
int readNumber(std::u16string_view format, std::size_t& pos) {
    int value = -1;
    while (pos < format.size() && format[pos] >= u'0' && format[pos] <= u'9') {
        value = (value < 0 ? 0 : value) * 10 + (format[pos] - u'0');
        if (value > 4096) {
            value = 4096;
        }
        ++pos;
    }
    return value;
}

void skipSizeModifiers(std::u16string_view format, std::size_t& pos) {
    if (format.substr(pos, 3) == u"I64" || format.substr(pos, 3) == u"I32") {
        pos += 3;
        return;
    }
    while (pos < format.size() &&
           (format[pos] == u'h' || format[pos] == u'l' || format[pos] == u'L' || format[pos] == u'z' ||
            format[pos] == u'j' || format[pos] == u't' || format[pos] == u'w' || format[pos] == u'I')) {
        ++pos;
    }
}

std::string narrowSpec(const Conversion& c, const char* length, char letter) {
    std::string directive = "%" + c.flags;
    if (c.width >= 0) {
        directive += std::to_string(c.width);
    }
    if (c.precision >= 0) {
        directive += "." + std::to_string(c.precision);
    }
    return directive + length + letter;
}

template <typename T> std::u16string printNumber(const std::string& directive, T value) {
    char buffer[4200 + 400];
    const int n = std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
    std::u16string out;
    for (int i = 0; i < n && i < static_cast<int>(sizeof buffer) - 1; ++i) {
        out.push_back(static_cast<unsigned char>(buffer[i]));
    }
    return out;
}

std::u16string pad(std::u16string text, const Conversion& c) {
    if (c.width > 0 && text.size() < static_cast<std::size_t>(c.width)) {
        const std::u16string fill(static_cast<std::size_t>(c.width) - text.size(), u' ');
        text = c.flags.find('-') != std::string::npos ? text + fill : fill + text;
    }
    return text;
}

std::u16string renderText(std::u16string_view text, const Conversion& c) {
    if (c.precision >= 0 && text.size() > static_cast<std::size_t>(c.precision)) {
        text = text.substr(0, static_cast<std::size_t>(c.precision));
    }
    return pad(std::u16string(text), c);
}

std::u16string render(const Conversion& c, const TemplateArgument& argument) {
    const char letter = c.letter;
    const bool textual = letter == 's' || letter == 'S';
    const bool floating =
        letter == 'e' || letter == 'E' || letter == 'f' || letter == 'F' || letter == 'g' || letter == 'G';
    if (const auto* text = std::get_if<std::u16string_view>(&argument)) {
        return renderText(*text, c);
    }
    if (const auto* real = std::get_if<double>(&argument)) {
        if (floating) {
            return printNumber(narrowSpec(c, "", letter), *real);
        }
        return printNumber(narrowSpec(c, "", 'g'), *real);
    }
    const bool isSigned = std::holds_alternative<std::int64_t>(argument);
    const long long signedValue = isSigned ? static_cast<long long>(std::get<std::int64_t>(argument))
                                           : static_cast<long long>(std::get<std::uint64_t>(argument));
    const unsigned long long unsignedValue =
        isSigned ? static_cast<unsigned long long>(std::get<std::int64_t>(argument))
                 : static_cast<unsigned long long>(std::get<std::uint64_t>(argument));
    if (textual) {
        const std::u16string digits = isSigned ? printNumber(std::string("%lld"), signedValue)
                                               : printNumber(std::string("%llu"), unsignedValue);
        return renderText(digits, c);
    }
    if (floating) {
        return printNumber(narrowSpec(c, "", letter),
                           isSigned ? static_cast<double>(signedValue) : static_cast<double>(unsignedValue));
    }
    if (letter == 'c') {
        return pad(std::u16string(1, static_cast<char16_t>(unsignedValue)), c);
    }
    if (letter == 'd' || letter == 'i') {
        return isSigned ? printNumber(narrowSpec(c, "ll", 'd'), signedValue)
                        : printNumber(narrowSpec(c, "ll", 'u'), unsignedValue);
    }
    // u, o, x, X: the value's bits as unsigned.
    return printNumber(narrowSpec(c, "ll", letter), unsignedValue);
}

constexpr std::u16string_view kConversions = u"diuoxXcsSeEfFgG";

} // namespace

System::String FormatTemplate(std::u16string_view format, std::span<const TemplateArgument> arguments,
                              std::size_t maxLength) {
    std::u16string out;
    std::size_t next = 0;
    std::size_t pos = 0;
    while (pos < format.size() && out.size() <= maxLength) {
        const char16_t c = format[pos];
        if (c != u'%') {
            out.push_back(c);
            ++pos;
            continue;
        }
        const std::size_t start = pos++;
        if (pos < format.size() && format[pos] == u'%') {
            out.push_back(u'%');
            ++pos;
            continue;
        }
        Conversion conversion;
        while (pos < format.size() && isFlag(format[pos])) {
            conversion.flags.push_back(static_cast<char>(format[pos++]));
        }
        conversion.width = readNumber(format, pos);
        if (pos < format.size() && format[pos] == u'.') {
            ++pos;
            conversion.precision = std::max(0, readNumber(format, pos));
        }
        skipSizeModifiers(format, pos);
        if (pos >= format.size() || kConversions.find(format[pos]) == std::u16string_view::npos) {
            out.append(format.substr(start, pos - start)); // not a conversion: keep it as text
            continue;
        }
        conversion.letter = static_cast<char>(format[pos++]);
        if (next < arguments.size()) {
            out += render(conversion, arguments[next]);
        }
        ++next;
    }
    out.resize(System::String::CutAtCodePoint(out, maxLength).size());
    return System::String(std::move(out));
}

} // namespace Halden::Qm::Standard
