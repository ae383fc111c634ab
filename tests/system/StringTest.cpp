/*
 * Tests String. Covered are comparison with and without case folding, CutAtCodePoint's prefixes,
 * Replace and Trim, range checks of Substring, LastIndexOf and character access, concatenation,
 * and UTF-8 conversion, including texts longer than the conversion chunk.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "System/Exception.h"
#include "System/String.h"

namespace {

using Halden::Qm::System::ArgumentException;
using Halden::Qm::System::Char;
using Halden::Qm::System::String;

// expected is the sign of the comparison, -1, 0 or 1.
struct CompareCase {
    const char16_t* a;
    const char16_t* b;
    bool ignoreCase;
    int expected;
};

class StringCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(StringCompare, GivesOrderAndEquality) {
    const auto& c = GetParam();
    EXPECT_EQ(String::Compare(String(c.a), String(c.b), c.ignoreCase), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringCompare,
    ::testing::Values(CompareCase{u"x", u"X", true, 0}, CompareCase{u"x", u"X", false, 1},
                      CompareCase{u"G", u"g", true, 0}, CompareCase{u"", u"", true, 0},
                      CompareCase{u"", u"i", true, -1}, CompareCase{u"ab", u"a", true, 1},
                      CompareCase{u"ÄÖÜ", u"äöü", true, 0}, CompareCase{u"ΣΊΣΥΦΟΣ", u"σίσυφοσ", true, 0},
                      // Simple folding keeps lengths: ß is not "ss".
                      CompareCase{u"STRASSE", u"straße", true, -1},
                      // Outside the BMP: DESERET CAPITAL/SMALL LONG I.
                      CompareCase{u"\U00010400", u"\U00010428", true, 0},
                      CompareCase{u"abc", u"abd", false, -1}));

struct CutCase {
    std::u16string text;
    std::size_t maxUnits;
    std::u16string expected;
};

class StringCutAtCodePoint : public ::testing::TestWithParam<CutCase> {};

// CutAtCodePoint returns the longest prefix of at most maxUnits units that does not end between a
// lead surrogate and its trail. For "a😀b" with 2 units, the limit falls inside the pair, so only
// "a" remains.
TEST_P(StringCutAtCodePoint, KeepsTheLongestPrefixThatSplitsNoPair) {
    const auto& c = GetParam();
    const std::u16string_view cut = String::CutAtCodePoint(c.text, c.maxUnits);
    EXPECT_EQ(std::u16string(cut), c.expected);
    EXPECT_EQ(cut.data(), c.text.data()); // a view into the text, not a copy
}

// U+1F600 is the pair D83D DE00; kLead and kTrail stand alone.
constexpr char16_t kLead = 0xD800;
constexpr char16_t kTrail = 0xDC00;

INSTANTIATE_TEST_SUITE_P(Cases, StringCutAtCodePoint,
                         ::testing::Values(CutCase{u"", 0, u""}, CutCase{u"", 4, u""},
                                           CutCase{u"abc", 5, u"abc"}, CutCase{u"abc", 3, u"abc"},
                                           CutCase{u"abc", 2, u"ab"}, CutCase{u"abc", 0, u""},
                                           // A pair across the limit is dropped whole; one inside it stays.
                                           CutCase{u"a\U0001F600b", 2, u"a"}, CutCase{u"\U0001F600", 1, u""},
                                           CutCase{u"a\U0001F600b", 3, u"a\U0001F600"},
                                           CutCase{u"a\U0001F600", 3, u"a\U0001F600"},
                                           // Lone surrogates are single units: nothing of a pair is cut.
                                           CutCase{{u'a', kLead, u'b'}, 2, {u'a', kLead}},
                                           CutCase{{u'a', kLead}, 2, {u'a', kLead}},
                                           CutCase{{u'a', kTrail, u'b'}, 2, {u'a', kTrail}},
                                           CutCase{{kTrail, kTrail}, 1, {kTrail}},
                                           // A lone lead before a pair stays; the pair's lead goes.
                                           CutCase{{kLead, kLead, kTrail}, 2, {kLead}}));

// Occurrences are replaced left to right without rescanning the inserted text, so "aa" becomes
// "aaaa" rather than growing endlessly. An empty search text throws.
TEST(String, ReplaceChangesEveryOccurrenceInPlace) {
    String s(u"a--b--c");
    s.Replace(String(u"--"), String(u"+"));
    EXPECT_EQ(s, u"a+b+c");
    String unchanged(u"abc");
    unchanged.Replace(String(u"x"), String(u"y"));
    EXPECT_EQ(unchanged, u"abc");
    String grow(u"aa");
    grow.Replace(String(u"a"), String(u"aa"));
    EXPECT_EQ(grow, u"aaaa");
    EXPECT_THROW(grow.Replace(String(), String(u"x")), ArgumentException);
}

// U+3000 counts as white space along with the ASCII controls; Trim's result can be used directly,
// as the blank case shows.
TEST(String, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
    String s(u" \t\r\n\u3000 C:\\Rec Folder \u3000\n");
    s.Trim();
    EXPECT_EQ(s, u"C:\\Rec Folder");
    String blank(u" \t ");
    EXPECT_EQ(blank.Trim().GetLength(), 0);
}

// Start may equal the length, which gives empty text. Start plus length past the end throws: 4 + 3
// = 7 > 6.
TEST(String, SubstringChecksItsRange) {
    const String s(u"abcdef");
    EXPECT_EQ(s.Substring(2), u"cdef");
    EXPECT_EQ(s.Substring(6), u"");
    EXPECT_EQ(s.Substring(1, 3), u"bcd");
    EXPECT_EQ(s.Substring(6, 0), u"");
    EXPECT_THROW(s.Substring(7), ArgumentException);
    EXPECT_THROW(s.Substring(-1), ArgumentException);
    EXPECT_THROW(s.Substring(4, 3), ArgumentException);
    EXPECT_THROW(s.Substring(0, -1), ArgumentException);
}

// A match must begin at or before the start index. In C:\a\b.ts the backslashes sit at 2 and 4, so
// start 3 finds 2 and start 1 finds none. A start past the end is accepted, while -1 simply finds
// nothing.
TEST(String, LastIndexOfSearchesBackwardFromStart) {
    const String path(u"C:\\a\\b.ts");
    EXPECT_EQ(path.LastIndexOf(String(u"\\"), path.GetLength() - 1), 4);
    EXPECT_EQ(path.LastIndexOf(String(u"\\"), 3), 2);
    EXPECT_EQ(path.LastIndexOf(String(u"\\"), 1), -1);
    EXPECT_EQ(path.LastIndexOf(String(u"/"), 100), -1);
    EXPECT_EQ(path.LastIndexOf(String(u"b.ts"), 100), 5);
    EXPECT_EQ(path.LastIndexOf(String(u"\\"), -1), -1);
}

// Valid indexes run from 0 to length - 1; 4 on a four-unit string throws.
TEST(String, CharactersAreReadAndWrittenInRange) {
    String s(u"c:\\x");
    EXPECT_EQ(s.GetChars(0).GetValue(), u'c');
    s.SetChars(0, Char(u'D'));
    EXPECT_EQ(s, u"D:\\x");
    EXPECT_THROW(s.GetChars(4), ArgumentException);
    EXPECT_THROW(s.SetChars(-1, Char(u'a')), ArgumentException);
}

TEST(String, ConcatenationAndConversions) {
    String s(u"ab");
    s += String(u"cd");
    // Appending null adds nothing, and SetUnicodeString(nullptr) leaves the string empty.
    s.Append(u"ef").Append(nullptr);
    EXPECT_EQ(s + u"!", u"abcdef!");
    EXPECT_EQ(u"<" + s, u"<abcdef");
    EXPECT_EQ(std::u16string_view(static_cast<const char16_t*>(s)), u"abcdef");
    s.SetUnicodeString(nullptr);
    EXPECT_TRUE(s.Equals(String::Empty));
    EXPECT_EQ(String::FromUtf8("日本語 ok").ToUtf8(), "日本語 ok");
    EXPECT_EQ(String::FromUtf8("a\xff"
                               "b"),
              u"a\uFFFDb");
}

// Texts longer than the 16 Mi units the conversions work in, with a cut
// landing at every offset of a pattern of one- to four-byte characters, an
// invalid byte, a truncated sequence and an unpaired surrogate: the result is
// the same as for the pattern alone, repeated.
TEST(String, LongConversionsSplitNoCharacter) {
    // 2^24 + 64 = 16,777,280 units, just past one 16 Mi chunk. Each shift moves the chunk boundary
    // to another offset inside the pattern.
    constexpr std::size_t kLength = (std::size_t{1} << 24) + 64;
    const std::string utf8Pattern = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xFF\xE2\x82"; // 14 bytes
    // The two U+FFFD at the end stand for the invalid byte and the truncated sequence, one each.
    const std::u16string fromPattern = u"a\u00E9\u20AC\U0001D11E\uFFFD\uFFFD";
    const std::u16string utf16Pattern = u"a\u00E9\u20AC\U0001D11E\xD800"; // 6 units
    const std::string toPattern = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xEF\xBF\xBD";
    for (std::size_t shift = 0; shift < utf8Pattern.size(); ++shift) {
        std::string utf8(shift, 'x');
        std::u16string expected(shift, u'x');
        // Whole patterns are appended so the input and its expected result grow in step.
        while (utf8.size() < kLength) {
            utf8 += utf8Pattern;
            expected += fromPattern;
        }
        EXPECT_TRUE(String::FromUtf8(utf8).View() == expected) << "UTF-8 shifted by " << shift;
    }
    for (std::size_t shift = 0; shift < utf16Pattern.size(); ++shift) {
        std::u16string utf16(shift, u'x');
        std::string expected(shift, 'x');
        while (utf16.size() < kLength) {
            utf16 += utf16Pattern;
            expected += toPattern;
        }
        // Moved in, so the large buffer is not copied before the conversion.
        EXPECT_TRUE(String(std::move(utf16)).ToUtf8() == expected) << "UTF-16 shifted by " << shift;
    }
}

} // namespace
