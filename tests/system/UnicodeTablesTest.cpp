// The library-free Unicode services (src/system/UnicodeTables.cpp, compiled into
// this test) against ICU, which the Linux build uses: both builds must fold,
// trim and convert alike.

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "system/Unicode.h"

namespace {

namespace Unicode = Halden::Qm::System::Unicode;
using namespace std::string_view_literals;

// The generated data, read here for the Unicode version it was made from.
namespace Data {
// Declared only so the included data compiles; this test reads just kTablesUnicodeVersion from it.
struct FoldRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    int step;
};
struct CodePointRange {
    char32_t first;
    char32_t last;
};
#include "system/UnicodeTablesData.inc"
} // namespace Data

// The highest code point; the loops below include it, and char32_t easily holds the next value
// that ends them.
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr const char* kRegenerate =
    "regenerate src/system/UnicodeTablesData.inc, see scripts/generate-unicode-tables.cpp";

// Prints each unit as fixed-width upper-case hex plus a space: 2 digits for char, 4 for char16_t.
// The unsigned cast keeps a byte such as 0xFF from printing sign-extended.
template <typename Unit> std::string hex(std::basic_string_view<Unit> text) {
    std::string out;
    char buffer[12];
    for (const Unit unit : text) {
        std::snprintf(buffer, sizeof buffer, "%0*X ", static_cast<int>(sizeof(Unit) * 2),
                      static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(unit)));
        out += buffer;
    }
    return out;
}

// At least four hex digits: 0x41 gives "U+0041" and 0x1F600 gives "U+1F600".
std::string named(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

// Sized to the byte count, since UTF-8 never yields more UTF-16 units than bytes, even with one
// U+FFFD per bad byte. The buffer is then trimmed to the length ICU reports.
std::u16string icuUtf16FromUtf8(std::string_view utf8) {
    std::u16string out(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Three bytes per unit suffice: a BMP unit needs at most 3, and a pair of units needs 4.
std::string icuUtf8FromUtf16(std::u16string_view utf16) {
    std::string out(utf16.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                       static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Were the versions to differ, the comparisons below would measure the version gap rather than the
// tables.
TEST(UnicodeTables, ComeFromTheUnicodeVersionOfThisIcu) {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    EXPECT_STREQ(Data::kTablesUnicodeVersion, text) << kRegenerate;
}

// Every code point, so that a run of the table that starts, ends or steps
// wrongly shows. Mismatches are counted, the first few named.
TEST(UnicodeTables, FoldLikeIcuForEveryCodePoint) {
    // Every mismatch is counted, but only the first ten are reported, to keep the output bounded.
    int mismatches = 0;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        // Default options: simple folding, one code point to one code point.
        const auto expected = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
        const char32_t folded = Unicode::FoldCase(c);
        if (folded != expected && ++mismatches <= 10) {
            ADD_FAILURE() << named(c) << " folds to " << named(folded) << ", ICU says " << named(expected);
        }
    }
    EXPECT_EQ(mismatches, 0) << kRegenerate;
}

TEST(UnicodeTables, WhiteSpaceLikeIcuForEveryCodePoint) {
    int mismatches = 0;
    int whiteSpace = 0;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        const bool expected = u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
        whiteSpace += expected ? 1 : 0;
        if (Unicode::IsWhiteSpace(c) != expected && ++mismatches <= 10) {
            ADD_FAILURE() << named(c) << " white space: ICU says " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0) << kRegenerate;
    EXPECT_GT(whiteSpace, 20); // the comparison saw the property at all
}

// ICU's reference set for IsControlFormatOrSeparator, the categories Cc, Cf, Cs, Zl, Zp and Zs.
bool icuControlFormatOrSeparator(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
        return true;
    default:
        return false;
    }
}

TEST(UnicodeTables, ControlFormatOrSeparatorLikeIcuForEveryCodePoint) {
    int mismatches = 0;
    int members = 0;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        const bool expected = icuControlFormatOrSeparator(c);
        members += expected ? 1 : 0;
        if (Unicode::IsControlFormatOrSeparator(c) != expected && ++mismatches <= 10) {
            ADD_FAILURE() << named(c) << " control, format or separator: ICU says " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0) << kRegenerate;
    EXPECT_GT(members, 2048); // the comparison saw the categories at all (the surrogates alone)
}

TEST(UnicodeTables, AppendUtf16LikeIcuForEveryCodePoint) {
    int mismatches = 0;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        std::u16string ours;
        Unicode::AppendUtf16(ours, c);
        char16_t units[2];
        int32_t length = 0;
        // Writes one unit for the BMP and two for higher code points without bounds checks; two
        // units are enough for anything up to U+10FFFF.
        U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(c));
        if (ours != std::u16string_view(units, static_cast<std::size_t>(length)) && ++mismatches <= 10) {
            ADD_FAILURE() << named(c) << " appended as " << hex(std::u16string_view(ours));
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Values past U+10FFFF never come out of the UTF-16 helpers; asked anyway,
// both builds leave them alone.
TEST(UnicodeTables, LeaveValuesBeyondTheLastCodePoint) {
    for (const char32_t c : {char32_t{0x110000}, char32_t{0x7FFFFFFF}, char32_t{0xFFFFFFFF}}) {
        EXPECT_EQ(Unicode::FoldCase(c), c);
        EXPECT_FALSE(Unicode::IsWhiteSpace(c));
        EXPECT_FALSE(Unicode::IsControlFormatOrSeparator(c));
    }
}

// The expected UTF-16 is written out, so our decoder and ICU are each held to it rather than only
// to each other.
struct Utf8Case {
    std::string_view utf8;
    std::u16string_view utf16;
};

// Lets gtest name a failing case by the hex of its input instead of raw bytes.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << hex(c.utf8); }

class UnicodeFromUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(UnicodeFromUtf8, GivesWhatIcuGives) {
    const auto& c = GetParam();
    EXPECT_EQ(hex(std::u16string_view(Unicode::Utf16FromUtf8(c.utf8))), hex(c.utf16))
        << "input " << hex(c.utf8);
    EXPECT_EQ(hex(std::u16string_view(icuUtf16FromUtf8(c.utf8))), hex(c.utf16))
        << "ICU, input " << hex(c.utf8);
}

// U+FFFD is written BAD below.
#define BAD u"\xFFFD"
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeFromUtf8,
    ::testing::Values(
        // Well formed, every length and its boundaries.
        Utf8Case{""sv, u""sv}, Utf8Case{"A"sv, u"A"sv}, Utf8Case{"a\0b"sv, u"a\0b"sv},
        Utf8Case{"\x7F"sv, u"\x7F"sv}, Utf8Case{"\xC2\x80"sv, u"\x0080"sv},
        Utf8Case{"\xDF\xBF"sv, u"\x07FF"sv}, Utf8Case{"\xE0\xA0\x80"sv, u"\x0800"sv},
        Utf8Case{"\xED\x9F\xBF"sv, u"\xD7FF"sv}, Utf8Case{"\xEE\x80\x80"sv, u"\xE000"sv},
        Utf8Case{"\xEF\xBF\xBD"sv, BAD ""sv}, Utf8Case{"\xEF\xBF\xBF"sv, u"\xFFFF"sv},
        Utf8Case{"\xF0\x90\x80\x80"sv, u"\xD800\xDC00"sv}, Utf8Case{"\xF4\x8F\xBF\xBF"sv, u"\xDBFF\xDFFF"sv},
        Utf8Case{"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"sv, u"a\x00E9\x20AC\xD83D\xDE00z"sv},
        // Overlong forms: C0/C1 lead nothing; E0 and F0 refuse a too-small
        // first trail byte, which then stands alone.
        Utf8Case{"\xC0\x80"sv, BAD BAD ""sv}, Utf8Case{"\xC1\xBF"sv, BAD BAD ""sv},
        Utf8Case{"\xE0\x80\x80"sv, BAD BAD BAD ""sv}, Utf8Case{"\xE0\x9F\xBF"sv, BAD BAD BAD ""sv},
        Utf8Case{"\xF0\x80\x80\x80"sv, BAD BAD BAD BAD ""sv},
        Utf8Case{"\xF0\x8F\xBF\xBF"sv, BAD BAD BAD BAD ""sv},
        // Surrogates encoded in UTF-8, alone and as a pair.
        Utf8Case{"\xED\xA0\x80"sv, BAD BAD BAD ""sv}, Utf8Case{"\xED\xBF\xBF"sv, BAD BAD BAD ""sv},
        Utf8Case{"\xED\xA0\xBD\xED\xB8\x80"sv, BAD BAD BAD BAD BAD BAD ""sv},
        // Beyond U+10FFFF and bytes that never lead.
        Utf8Case{"\xF4\x90\x80\x80"sv, BAD BAD BAD BAD ""sv},
        Utf8Case{"\xF5\x80\x80\x80"sv, BAD BAD BAD BAD ""sv},
        Utf8Case{"\xF8\x88\x80\x80\x80"sv, BAD BAD BAD BAD BAD ""sv}, Utf8Case{"\xFE\xFF"sv, BAD BAD ""sv},
        Utf8Case{"\x80"sv, BAD ""sv}, Utf8Case{"\xBF"sv, BAD ""sv},
        Utf8Case{"\x80\x80\x80\x80\x80"sv, BAD BAD BAD BAD BAD ""sv},
        Utf8Case{"A\x80"
                 "B"sv,
                 u"A" BAD "B"sv},
        // Cut sequences: each maximal valid prefix is one U+FFFD, and the byte
        // that cut it starts anew.
        Utf8Case{"\xC2"sv, BAD ""sv}, Utf8Case{"\xE2\x82"sv, BAD ""sv}, Utf8Case{"\xE0\xA0"sv, BAD ""sv},
        Utf8Case{"\xE0\x80"sv, BAD BAD ""sv}, Utf8Case{"\xF0\x9F"sv, BAD ""sv},
        Utf8Case{"\xF0\x9F\x98"sv, BAD ""sv}, Utf8Case{"\xF4\x8F\xBF"sv, BAD ""sv},
        Utf8Case{"\xF4\x90"sv, BAD BAD ""sv},
        Utf8Case{"\xE2\x82"
                 "A"sv,
                 BAD u"A"sv},
        Utf8Case{"\xC3\xC3\xA9"sv, BAD u"\x00E9"sv},
        Utf8Case{"\xF0\x9F\x98\xF0\x9F\x98\x80"sv, BAD u"\xD83D\xDE00"sv},
        Utf8Case{"\xE2\x82\x00"sv, BAD u"\0"sv},
        Utf8Case{"\xF0\x9F\x98\x80\x80"sv, u"\xD83D\xDE00" BAD ""sv}));

struct Utf16Case {
    std::u16string_view utf16;
    std::string_view utf8;
};

void PrintTo(const Utf16Case& c, std::ostream* out) { *out << hex(c.utf16); }

class UnicodeToUtf8 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(UnicodeToUtf8, GivesWhatIcuGives) {
    const auto& c = GetParam();
    EXPECT_EQ(hex(std::string_view(Unicode::Utf8FromUtf16(c.utf16))), hex(c.utf8))
        << "input " << hex(c.utf16);
    EXPECT_EQ(hex(std::string_view(icuUtf8FromUtf16(c.utf16))), hex(c.utf8)) << "ICU, input " << hex(c.utf16);
}

#define BAD8 "\xEF\xBF\xBD"
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeToUtf8,
    ::testing::Values(Utf16Case{u""sv, ""sv}, Utf16Case{u"A"sv, "A"sv}, Utf16Case{u"a\0b"sv, "a\0b"sv},
                      Utf16Case{u"\x007F"sv, "\x7F"sv}, Utf16Case{u"\x0080"sv, "\xC2\x80"sv},
                      Utf16Case{u"\x07FF"sv, "\xDF\xBF"sv}, Utf16Case{u"\x0800"sv, "\xE0\xA0\x80"sv},
                      Utf16Case{u"\xD7FF"sv, "\xED\x9F\xBF"sv}, Utf16Case{u"\xE000"sv, "\xEE\x80\x80"sv},
                      Utf16Case{u"\xFFFF"sv, "\xEF\xBF\xBF"sv},
                      Utf16Case{u"\xD800\xDC00"sv, "\xF0\x90\x80\x80"sv},
                      Utf16Case{u"\xDBFF\xDFFF"sv, "\xF4\x8F\xBF\xBF"sv},
                      // Unpaired surrogates, each one U+FFFD.
                      Utf16Case{u"\xD800"sv, BAD8 ""sv}, Utf16Case{u"\xDFFF"sv, BAD8 ""sv},
                      Utf16Case{u"\xDC00\xD800"sv, BAD8 BAD8 ""sv},
                      Utf16Case{u"\xD800\xD800\xDC00"sv, BAD8 "\xF0\x90\x80\x80"sv},
                      Utf16Case{u"\xD800"
                                u"A"sv,
                                BAD8 "A"sv},
                      Utf16Case{u"A\xDFFF"sv, "A" BAD8 ""sv},
                      Utf16Case{u"\xD83D\xDE00\xD83D"sv, "\xF0\x9F\x98\x80" BAD8 ""sv}));
#undef BAD8
#undef BAD

// Bytes drawn mostly from those that lead, continue or break sequences, so that
// short strings meet every kind of ill-formed part and its neighbours.
TEST(UnicodeConversions, FromUtf8LikeIcuOnRandomBytes) {
    // Three quarters of the bytes come from this list, and the rest are any byte at all.
    static constexpr unsigned char kTelling[] = {
        0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
        0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    // A fixed seed makes each run draw the same inputs, so a failure repeats.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> telling(0, std::size(kTelling) - 1);
    int mismatches = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string bytes;
        for (int n = length(random); n > 0; --n) {
            // The else branch makes a second, fresh draw over 0 to 255.
            bytes.push_back(static_cast<char>(byte(random) < 192 ? kTelling[telling(random)] : byte(random)));
        }
        const std::u16string ours = Unicode::Utf16FromUtf8(bytes);
        const std::u16string icu = icuUtf16FromUtf8(bytes);
        if (ours != icu && ++mismatches <= 10) {
            ADD_FAILURE() << "input " << hex(std::string_view(bytes)) << ": "
                          << hex(std::u16string_view(ours)) << "ICU: " << hex(std::u16string_view(icu));
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Random UTF-16 with many surrogates, paired or not: the conversion and the
// code point steps forwards and backwards agree with ICU's.
TEST(UnicodeConversions, ToUtf8AndCodePointStepsLikeIcuOnRandomUnits) {
    static constexpr char16_t kTelling[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF,
                                            0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> length(0, 16);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    std::uniform_int_distribution<std::size_t> telling(0, std::size(kTelling) - 1);
    int mismatches = 0;
    for (int round = 0; round < 5000; ++round) {
        std::u16string text;
        for (int n = length(random); n > 0; --n) {
            const int pick = unit(random);
            // Picks below 0x6000 (3/8) come from kTelling, picks up to 0xBFFF (3/8) are
            // surrogates, and the last quarter are any unit.
            if (pick < 0x6000) {
                text.push_back(kTelling[telling(random)]);
            } else if (pick < 0xC000) {
                // 0xD800 plus a value below 0x800 covers D800 to DFFF, leads and trails alike.
                text.push_back(static_cast<char16_t>(0xD800 + unit(random) % 0x800)); // a surrogate
            } else {
                text.push_back(static_cast<char16_t>(unit(random)));
            }
        }
        const std::string ours = Unicode::Utf8FromUtf16(text);
        const std::string icu = icuUtf8FromUtf16(text);
        if (ours != icu && ++mismatches <= 10) {
            ADD_FAILURE() << "input " << hex(std::u16string_view(text)) << ": " << hex(std::string_view(ours))
                          << "ICU: " << hex(std::string_view(icu));
        }
        // Forwards, then backwards: the same code points and the same stops.
        std::vector<char32_t> ourSteps;
        std::vector<char32_t> icuSteps;
        // Both the code point and the index after each step are recorded, so a different stop
        // shows even where the values agree.
        for (std::size_t i = 0, j = 0; i < text.size();) {
            ourSteps.push_back(Unicode::NextCodePoint(text, i));
            UChar32 c;
            U16_NEXT(text.data(), j, text.size(), c);
            icuSteps.push_back(static_cast<char32_t>(c));
            ourSteps.push_back(static_cast<char32_t>(i));
            icuSteps.push_back(static_cast<char32_t>(j));
        }
        // Backwards from the end, with i and j moved by the two implementations independently.
        for (std::size_t i = text.size(), j = text.size(); i > 0;) {
            ourSteps.push_back(Unicode::PreviousCodePoint(text, i));
            UChar32 c;
            U16_PREV(text.data(), 0, j, c);
            icuSteps.push_back(static_cast<char32_t>(c));
            ourSteps.push_back(static_cast<char32_t>(i));
            icuSteps.push_back(static_cast<char32_t>(j));
        }
        if (ourSteps != icuSteps && ++mismatches <= 10) {
            ADD_FAILURE() << "code point steps differ on " << hex(std::u16string_view(text));
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Every code point through both conversions and back.
TEST(UnicodeConversions, RoundTripEveryCodePointLikeIcu) {
    // Surrogate values are skipped because on their own they would not convert back unchanged.
    std::u16string all;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
        if (!Unicode::IsLeadSurrogate(c) && !Unicode::IsTrailSurrogate(c)) {
            Unicode::AppendUtf16(all, c);
        }
    }
    const std::string utf8 = Unicode::Utf8FromUtf16(all);
    EXPECT_TRUE(utf8 == icuUtf8FromUtf16(all));
    // Converting the UTF-8 of every code point back gives the very same UTF-16.
    EXPECT_TRUE(Unicode::Utf16FromUtf8(utf8) == all);
}

} // namespace
