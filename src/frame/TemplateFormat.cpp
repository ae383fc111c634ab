/*
 * Fills a printf-style template with a list of variant arguments. fill walks the format, copies
 * literal text, turns "%%" into "%", and parses each conversion's flags, width, precision, size
 * letters and letter into a Conversion, which kindOf classifies. The lenient path shows every
 * argument somehow, copies conversions it does not offer as plain text, and drops those without an
 * argument. The checked path throws an Exception that names the template, the conversion's number
 * and the reason. Integers pass through renderBits, renderInteger and pad; texts are cut at a code
 * point and padded; doubles are laid out by snprintf.
 */
#include "frame/TemplateFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "System/Exception.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"

namespace Halden::Qm::Standard {

namespace {

// Caps every width and precision read from the template: "%99999d" pads to 4096 units at most, and
// readNumber's running value can never overflow an int.
constexpr int kMaxWidth = 4096;

// The size letters of one conversion, by the width they give an integer.
enum class Size { None, Char, Short, Long, LongLong, PointerSized, LongDouble };

// One parsed conversion. A width or precision of -1 means none was given.
struct Conversion {
    std::u16string_view text; // the whole conversion, for messages
    bool leftAlign = false;
    bool plus = false;
    bool space = false;
    bool zeroPad = false;
    bool alternate = false;
    int width = -1;
    int precision = -1;
    bool starred = false; // '*' for width or precision: not offered
    Size size = Size::None;
    char16_t letter = 0;
};

// Unknown covers every letter this filler does not render, including a letter missing at the end
// of the text.
enum class Kind { Integer, Unsigned, Octal, Hex, HexUpper, Character, Text, Floating, Unknown };

Kind kindOf(char16_t letter) {
    switch (letter) {
    case u'd':
    case u'i':
        return Kind::Integer;
    case u'u':
        return Kind::Unsigned;
    case u'o':
        return Kind::Octal;
    case u'x':
        return Kind::Hex;
    case u'X':
        return Kind::HexUpper;
    case u'c':
    case u'C':
        return Kind::Character;
    case u's':
    case u'S':
        return Kind::Text;
    case u'e':
    case u'E':
    case u'f':
    case u'F':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        return Kind::Floating;
    default:
        return Kind::Unknown;
    }
}

// Digits at pos, capped; -1 when there are none.
int readNumber(std::u16string_view format, std::size_t& pos) {
    // For "12x" the value goes -1, 1, 12 and pos stops at 'x'. The -1 start tells "no digits"
    // apart from an explicit 0.
    int value = -1;
    while (pos < format.size() && format[pos] >= u'0' && format[pos] <= u'9') {
        value = std::min(kMaxWidth, (value < 0 ? 0 : value) * 10 + (format[pos] - u'0'));
        ++pos;
    }
    return value;
}

Size readSize(std::u16string_view format, std::size_t& pos) {
    const std::u16string_view rest = format.substr(pos);
    const auto take = [&pos](std::size_t count, Size size) {
        pos += count;
        return size;
    };
    // The multi-letter forms are tried first, so that "I64" is not taken as 'I' (pointer-sized)
    // followed by "64", and "hh" and "ll" are not taken as a single 'h' or 'l'.
    if (rest.starts_with(u"I64")) {
        return take(3, Size::LongLong);
    }
    if (rest.starts_with(u"I32")) {
        return take(3, Size::Long);
    }
    if (rest.starts_with(u"hh")) {
        return take(2, Size::Char);
    }
    if (rest.starts_with(u"ll")) {
        return take(2, Size::LongLong);
    }
    // At the end of the text there is no size letter, and parse then reports the conversion as
    // incomplete.
    switch (rest.empty() ? u'\0' : rest.front()) {
    case u'h':
        return take(1, Size::Short);
    case u'l':
    case u'w':
        return take(1, Size::Long); // long is 32 bits in the Windows C library
    case u'j':
    case u'q':
        return take(1, Size::LongLong);
    case u'z':
    case u't':
    case u'I':
        return take(1, Size::PointerSized);
    case u'L':
        return take(1, Size::LongDouble);
    default:
        return Size::None;
    }
}

// Parses the conversion that starts at format[pos] == '%'. False when the text
// ends before a conversion letter.
bool parse(std::u16string_view format, std::size_t& pos, Conversion& c) {
    const std::size_t start = pos++;
    // Flags may come in any order and repeat; the first character that is not a flag ends them.
    for (; pos < format.size(); ++pos) {
        const char16_t f = format[pos];
        if (f == u'-') {
            c.leftAlign = true;
        } else if (f == u'+') {
            c.plus = true;
        } else if (f == u' ') {
            c.space = true;
        } else if (f == u'0') {
            c.zeroPad = true;
        } else if (f == u'#') {
            c.alternate = true;
        } else {
            break;
        }
    }
    if (pos < format.size() && format[pos] == u'*') {
        c.starred = true;
        ++pos;
    } else {
        c.width = readNumber(format, pos);
    }
    if (pos < format.size() && format[pos] == u'.') {
        ++pos;
        if (pos < format.size() && format[pos] == u'*') {
            c.starred = true;
            ++pos;
        } else {
            // A '.' without digits means precision 0, as in printf: "%.d" gets precision 0, not
            // -1.
            c.precision = std::max(0, readNumber(format, pos));
        }
    }
    c.size = readSize(format, pos);
    // The text ended before a letter, so c.text holds everything from the '%' on, for the message
    // or for copying back.
    if (pos >= format.size()) {
        c.text = format.substr(start);
        return false;
    }
    c.letter = format[pos++];
    c.text = format.substr(start, pos - start);
    return true;
}

// Maps each char to the code unit of the same value. That keeps ASCII as it is, and every caller
// passes digits, signs or snprintf output.
std::u16string widen(std::string_view narrow) { return std::u16string(narrow.begin(), narrow.end()); }

// Width counts code units and pads with spaces only: width 5 with "ab" gives "   ab", or "ab   "
// when aligned left.
void pad(std::u16string& out, std::u16string_view text, const Conversion& c) {
    const std::size_t fill =
        c.width > 0 && text.size() < static_cast<std::size_t>(c.width) ? c.width - text.size() : 0;
    if (!c.leftAlign) {
        out.append(fill, u' ');
    }
    out.append(text);
    if (c.leftAlign) {
        out.append(fill, u' ');
    }
}

void renderText(std::u16string& out, std::u16string_view text, const Conversion& c) {
    if (c.precision >= 0) {
        // "%.3s" keeps at most 3 units, and a surrogate pair across the limit goes whole, so
        // "%.1s" of a single pair gives the empty text.
        text = System::String::CutAtCodePoint(text, static_cast<std::size_t>(c.precision));
    }
    pad(out, text, c);
}

// An integer as printf renders it: magnitude and sign, in the conversion's base.
void renderInteger(std::u16string& out, std::uint64_t magnitude, bool negative, Kind kind,
                   const Conversion& c) {
    const int base = kind == Kind::Octal ? 8 : (kind == Kind::Hex || kind == Kind::HexUpper) ? 16 : 10;
    // Large enough for any 64-bit magnitude in base 8, which needs 22 digits.
    char digits[72];
    char* end = digits;
    // As in printf, zero with precision 0 prints no digits: "%.0d" of 0 gives the empty text (plus
    // any sign or padding).
    if (!(magnitude == 0 && c.precision == 0)) {
        end = std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr;
    }
    std::size_t count = static_cast<std::size_t>(end - digits);
    if (kind == Kind::HexUpper) {
        // to_chars writes lower-case hex letters; subtracting 32 makes 'a'..'f' upper case and
        // leaves digits alone.
        std::transform(digits, end, digits, [](char d) { return d >= 'a' ? static_cast<char>(d - 32) : d; });
    }
    // Precision is the least number of digits: "%.5d" of 42 has 2 digits, so 3 zeros are added,
    // giving "00042".
    std::size_t zeros =
        c.precision > 0 && count < static_cast<std::size_t>(c.precision) ? c.precision - count : 0;
    // '#' with octal guarantees a leading 0: "%#o" of 8 gives "010", and "%#.0o" of 0 gives "0"
    // instead of nothing.
    if (kind == Kind::Octal && c.alternate && zeros == 0 && (count == 0 || digits[0] != '0')) {
        zeros = 1;
    }
    std::string prefix;
    if (kind == Kind::Integer) {
        if (negative) {
            prefix = "-";
        } else if (c.plus) {
            prefix = "+";
        } else if (c.space) {
            prefix = " ";
        }
    } else if (c.alternate && magnitude != 0 && (kind == Kind::Hex || kind == Kind::HexUpper)) {
        prefix = kind == Kind::Hex ? "0x" : "0X";
    }
    const std::size_t length = prefix.size() + zeros + count;
    // The '0' flag is ignored under '-' or with a precision. Its zeros go between the prefix and
    // the digits: "%#08x" of 255 has length 4, gets 4 more zeros and gives "0x0000ff".
    if (c.zeroPad && !c.leftAlign && c.precision < 0 && c.width > 0 &&
        length < static_cast<std::size_t>(c.width)) {
        zeros += c.width - length;
    }
    std::u16string text = widen(prefix);
    text.append(zeros, u'0');
    text += widen(std::string_view(digits, count));
    pad(out, text, c);
}

// The integer's bits at the width the conversion's size letters give (or the
// argument's own width), read signed or unsigned as the conversion asks.
void renderBits(std::u16string& out, std::uint64_t bits, int widthBits, Kind kind, const Conversion& c) {
    // Keeps only the low widthBits bits. At 64 no mask is applied, because shifting a 64-bit value
    // by 64 is undefined.
    if (widthBits < 64) {
        bits &= (std::uint64_t{1} << widthBits) - 1;
    }
    // The top bit at this width is the sign: at 8 bits, 0xFF gives magnitude 256 - 255 = 1 and
    // prints "-1".
    if (kind == Kind::Integer && widthBits > 0 && (bits >> (widthBits - 1)) != 0) {
        // Negative at this width: the magnitude is the two's complement.
        const std::uint64_t magnitude = widthBits < 64 ? (std::uint64_t{1} << widthBits) - bits : ~bits + 1;
        renderInteger(out, magnitude, true, kind, c);
        return;
    }
    renderInteger(out, bits, false, kind, c);
}

void renderCharacter(std::u16string& out, std::uint64_t bits, const Conversion& c) {
    // 'h' and "hh" take the low byte; any other size takes the low 16 bits as one code unit.
    char16_t unit = c.size == Size::Short || c.size == Size::Char ? static_cast<unsigned char>(bits)
                                                                  : static_cast<char16_t>(bits);
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        unit = u'\uFFFD'; // half a surrogate pair is no character
    }
    pad(out, std::u16string_view(&unit, 1), c);
}

// Rebuilds a narrow printf directive from the parsed flags, width and precision, and drops the
// size letters, so that snprintf does the layout of the double.
void renderFloating(std::u16string& out, double value, const Conversion& c, char letter) {
    std::string directive = "%";
    directive += c.leftAlign ? "-" : "";
    directive += c.plus ? "+" : "";
    directive += c.space ? " " : "";
    directive += c.zeroPad ? "0" : "";
    directive += c.alternate ? "#" : "";
    if (c.width >= 0) {
        directive += std::to_string(c.width);
    }
    if (c.precision >= 0) {
        directive += "." + std::to_string(c.precision);
    }
    directive += letter;
    // Most results fit in 128 chars. Otherwise snprintf's reported length n sizes a second buffer
    // of n + 1 that holds the whole text and its NUL.
    char small[128];
    const int n = std::snprintf(small, sizeof small, directive.c_str(), value);
    // An encoding failure appends nothing.
    if (n < 0) {
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out += widen(std::string_view(small, static_cast<std::size_t>(n)));
        return;
    }
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(large.data(), large.size(), directive.c_str(), value);
    large.resize(static_cast<std::size_t>(n));
    out += widen(large);
}

// Only "hh", 'h' and the 64-bit letters change the width; every other size reads 32 bits.
int integerWidth(Size size) {
    switch (size) {
    case Size::Char:
        return 8;
    case Size::Short:
        return 16;
    case Size::LongLong:
        return 64;
    default:
        return 32;
    }
}

// The raw bits of an integer argument and its own width; false for a text or a double.
bool integerBits(const TemplateArgument& argument, std::uint64_t& bits, int& ownWidth) {
    // Converting to the unsigned type of the same width keeps the bit pattern: an int32 of -1
    // becomes 0xFFFFFFFF with ownWidth 32.
    return std::visit(
        [&](const auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_integral_v<V>) {
                bits = static_cast<std::make_unsigned_t<V>>(value);
                ownWidth = static_cast<int>(sizeof(V) * 8);
                return true;
            } else {
                return false;
            }
        },
        argument);
}

bool isSignedInteger(const TemplateArgument& argument) {
    return std::holds_alternative<std::int32_t>(argument) || std::holds_alternative<std::int64_t>(argument);
}

// -- The lenient filler: every argument is shown somehow, nothing fails.
void renderLenient(std::u16string& out, const Conversion& c, Kind kind, const TemplateArgument& argument) {
    if (const auto* text = std::get_if<std::u16string_view>(&argument)) {
        renderText(out, *text, c);
        return;
    }
    if (const auto* real = std::get_if<double>(&argument)) {
        // A double under an integer, character or unknown-size conversion is shown with 'g', so
        // "%d" of 2.5 gives "2.5".
        renderFloating(out, *real, c, kind == Kind::Floating ? static_cast<char>(c.letter) : 'g');
        return;
    }
    std::uint64_t bits = 0;
    int ownWidth = 0;
    integerBits(argument, bits, ownWidth);
    // Only an explicit "hh", 'h' or 64-bit size narrows or widens the lenient read. "%hhd" of 300
    // keeps the low byte, 44, while a plain "%d" of an int64 reads all 64 bits.
    const bool sized = c.size == Size::Char || c.size == Size::Short || c.size == Size::LongLong;
    const int widthBits = sized ? integerWidth(c.size) : ownWidth;
    switch (kind) {
    // A number under "%s" is printed in decimal, signed only when its argument type is signed, so
    // an int32 of -5 gives "-5" and a uint32 of the same bits gives "4294967291".
    case Kind::Text: {
        // The number's plain decimal form, then laid out as a text.
        std::u16string digits;
        renderBits(digits, bits, ownWidth, isSignedInteger(argument) ? Kind::Integer : Kind::Unsigned,
                   Conversion{});
        renderText(out, digits, c);
        return;
    }
    case Kind::Floating: {
        // Integers are converted to double: "%.1f" of an int32 3 gives "3.0".
        const double value = std::visit(
            [](const auto& number) {
                if constexpr (std::is_arithmetic_v<std::decay_t<decltype(number)>>) {
                    return static_cast<double>(number);
                } else {
                    return 0.0;
                }
            },
            argument);
        renderFloating(out, value, c, static_cast<char>(c.letter));
        return;
    }
    case Kind::Character:
        renderCharacter(out, bits, c);
        return;
    default:
        renderBits(out, bits, widthBits, kind, c);
        return;
    }
}

// -- The checked filler: the conversion must take the argument at its type.
const char16_t* describe(const TemplateArgument& argument) {
    // The cases follow the order of the TemplateArgument alternatives: text, int32, uint32, int64,
    // uint64, double.
    switch (argument.index()) {
    case 0:
        return u"a text";
    case 1:
        return u"a 32-bit integer";
    case 2:
        return u"an unsigned 32-bit integer";
    case 3:
        return u"a 64-bit integer";
    case 4:
        return u"an unsigned 64-bit integer";
    default:
        return u"a double";
    }
}

[[noreturn]] void reject(std::u16string_view format, std::size_t number, const Conversion& c,
                         std::u16string_view reason) {
    // The template is quoted up to 80 units, without splitting a surrogate pair, and followed by
    // "..." when it is longer, so a huge template cannot swell the message.
    std::u16string message = u"template \"";
    message += System::String::CutAtCodePoint(format, 80);
    message += format.size() > 80 ? u"...\"" : u"\"";
    message += u": conversion ";
    message += widen(std::to_string(number));
    message += u" \"";
    message += c.text;
    message += u"\" ";
    message += reason;
    HALDEN_QM_THROW(Frame::kStandardUtilityFile, System::Exception(System::String(std::move(message)), 0, 0));
}

// Why the conversion cannot take the argument; empty when it can.
std::u16string mismatch(const Conversion& c, Kind kind, const TemplateArgument& argument) {
    // Only the width is checked, not the signedness: "%u" takes an int32 and "%d" takes a uint32.
    const bool integer32 =
        std::holds_alternative<std::int32_t>(argument) || std::holds_alternative<std::uint32_t>(argument);
    const bool integer64 =
        std::holds_alternative<std::int64_t>(argument) || std::holds_alternative<std::uint64_t>(argument);
    bool fits = false;
    switch (kind) {
    case Kind::Integer:
    case Kind::Unsigned:
    case Kind::Octal:
    case Kind::Hex:
    case Kind::HexUpper:
        // A 64-bit size needs a 64-bit argument. No size, 'l', 'w', "I32", 'h' or "hh" needs a
        // 32-bit one. The pointer-sized letters fit neither.
        fits = c.size == Size::LongLong ? integer64
                                        : (c.size == Size::None || c.size == Size::Long ||
                                           c.size == Size::Short || c.size == Size::Char) &&
                                              integer32;
        break;
    case Kind::Character:
        // Unlike integers, "%c" does not allow "hh".
        fits = (c.size == Size::None || c.size == Size::Long || c.size == Size::Short) && integer32;
        break;
    case Kind::Text:
        fits = (c.size == Size::None || c.size == Size::Long || c.size == Size::Short) &&
               std::holds_alternative<std::u16string_view>(argument);
        break;
    case Kind::Floating:
        // Doubles take no size, 'l' or 'L'.
        fits = (c.size == Size::None || c.size == Size::Long || c.size == Size::LongDouble) &&
               std::holds_alternative<double>(argument);
        break;
    case Kind::Unknown:
        break;
    }
    return fits ? std::u16string() : std::u16string(u"does not take ") + describe(argument);
}

void renderChecked(std::u16string& out, const Conversion& c, Kind kind, const TemplateArgument& argument) {
    if (const auto* text = std::get_if<std::u16string_view>(&argument)) {
        renderText(out, *text, c);
        return;
    }
    if (const auto* real = std::get_if<double>(&argument)) {
        renderFloating(out, *real, c, static_cast<char>(c.letter));
        return;
    }
    std::uint64_t bits = 0;
    int ownWidth = 0;
    integerBits(argument, bits, ownWidth);
    if (kind == Kind::Character) {
        renderCharacter(out, bits, c);
        return;
    }
    // The checked path reads at the width the size letters give, which mismatch has already
    // matched to the argument except for 'h' and "hh". Those narrow it: "%hd" of 70000 prints
    // 4464.
    renderBits(out, bits, integerWidth(c.size), kind, c);
}

enum class Mode { Lenient, Checked };

std::u16string fill(std::u16string_view format, std::span<const TemplateArgument> arguments, Mode mode,
                    std::size_t maxLength) {
    std::u16string out;
    // A guess of 16 units per argument only avoids early reallocations; out still grows as needed.
    out.reserve(format.size() + 16 * arguments.size());
    std::size_t next = 0;
    std::size_t pos = 0;
    // The limit is checked once per step, so out can run past maxLength by one literal run or
    // conversion. FormatTemplate trims it afterwards.
    while (pos < format.size() && out.size() <= maxLength) {
        const std::size_t percent = format.find(u'%', pos);
        // Copies the literal run up to the next '%', or to the end when there is none.
        if (percent != pos) {
            const std::size_t end = percent == std::u16string_view::npos ? format.size() : percent;
            out.append(format.substr(pos, end - pos));
            pos = end;
            continue;
        }
        // "%%" becomes one '%'. A lone '%' at the end goes on to parse and comes back incomplete.
        if (pos + 1 < format.size() && format[pos + 1] == u'%') {
            out.push_back(u'%');
            pos += 2;
            continue;
        }
        const std::size_t start = pos;
        Conversion c;
        const bool complete = parse(format, pos, c);
        const Kind kind = complete ? kindOf(c.letter) : Kind::Unknown;
        const bool offered = complete && kind != Kind::Unknown && !c.starred;
        if (mode == Mode::Lenient) {
            if (!offered) {
                // Not a conversion: the text up to the letter stays as it is.
                pos = complete ? pos - 1 : pos;
                out.append(format.substr(start, pos - start));
                continue;
            }
            // A conversion with no argument left prints nothing but still uses up an argument
            // number.
            if (next < arguments.size()) {
                renderLenient(out, c, kind, arguments[next]);
            }
            ++next;
            continue;
        }
        // The conversion number in messages is 1-based and counts the conversions that consume
        // arguments, not "%%".
        const std::size_t number = next + 1;
        if (!complete) {
            reject(format, number, c, u"is incomplete");
        }
        if (!offered) {
            reject(format, number, c, u"is not supported");
        }
        if (next >= arguments.size()) {
            reject(format, number, c,
                   u"has no argument (" + widen(std::to_string(arguments.size())) + u" given)");
        }
        if (const std::u16string why = mismatch(c, kind, arguments[next]); !why.empty()) {
            reject(format, number, c, why);
        }
        renderChecked(out, c, kind, arguments[next]);
        ++next;
    }
    return out;
}

} // namespace

System::String FormatTemplate(std::u16string_view format, std::span<const TemplateArgument> arguments,
                              std::size_t maxLength) {
    // The lenient result is cut to maxLength units without splitting a surrogate pair at the cut.
    std::u16string out = fill(format, arguments, Mode::Lenient, maxLength);
    out.resize(System::String::CutAtCodePoint(out, maxLength).size());
    return System::String(std::move(out));
}

System::String FormatCheckedTemplate(std::u16string_view format,
                                     std::span<const TemplateArgument> arguments) {
    // The checked form has no length limit: fill never stops early, and nothing is cut.
    return System::String(fill(format, arguments, Mode::Checked, std::numeric_limits<std::size_t>::max()));
}

} // namespace Halden::Qm::Standard
