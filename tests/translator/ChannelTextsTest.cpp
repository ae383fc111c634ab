/*
 * Checks the translator's channel, application, enumeration and unknown-channel texts against the
 * shipped string tables, inside the test prefix that also holds the configuration hive the
 * translator reads. Each fixture test gets a translator through TranslatorObject and the English
 * table through m_english; a ShippedStrings or NoStrings built later in a test changes what the
 * translator reads for the rest of that test, as JapaneseTableGivesJapaneseTexts and NoStringTable
 * show. Most expected texts are read from the same table with ShippedStrings::Text, so the checks
 * compare string ids rather than wording. The last test needs no translator and checks the two
 * shipped tables themselves.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Standard/IStandardExpressionTranslator.h"
#include "System/Exception.h"
#include "support/TestPrefix.h"
#include "support/TestStrings.h"
#include "translator/CodesTestSupport.h"

namespace {

using namespace Halden::Qm;
using Standard::ChannelInfo;
using Standard::IStandardExpressionTranslator;
using System::String;
using System::IO::IOException;
using Testing::ShippedStrings;
using Testing::ThrownBy;
using Testing::TranslatorObject;

// Members are built in declaration order, so the English table is installed before the translator
// is created, and the translator is destroyed first.
class ChannelTextsTest : public Testing::PrefixTest {
protected:
    // ChannelTextByKind asserts this loaded, so a missing package stops that test instead of
    // comparing against texts that Text would return empty.
    ShippedStrings m_english{"root"};
    TranslatorObject m_translator;
};

// Kind 1 writes "Ch " and the plain number, which shows the full width of INT_MIN. Kinds 2 to 5
// pad to three digits, with the sign counted in the width, so -3 gives "-03". Kinds 0, 6, -1 and
// INT_MAX return the name unchanged, even when it holds conversions. An empty name with kind 3
// keeps the space after the number.
TEST_F(ChannelTextsTest, ChannelTextByKind) {
    ASSERT_TRUE(m_english.Loaded());
    struct Case {
        int kind;
        int number;
        const char16_t* name;
        const char16_t* expected;
    };
    for (const Case& c : std::vector<Case>{
             {1, 4, u"NHK", u"Ch 4 NHK"},
             {2, 11, u"BS Asahi", u"011 BS Asahi"},
             {3, 7, u"", u"007 "},
             {4, 1, u"Sky", u"001 Sky"},
             {5, -3, u"Minus", u"-03 Minus"},
             {1, INT_MIN, u"Low", u"Ch -2147483648 Low"},
             // Conversions in a name are text, never read as a template.
             {1, 8, u"100%s %d%n", u"Ch 8 100%s %d%n"},
             {0, 9, u"Name as it is", u"Name as it is"},
             {6, 9, u"Kind six", u"Kind six"},
             {-1, 9, u"%d", u"%d"},
             {INT_MAX, 9, u"", u""},
         }) {
        // ChannelInfo takes name, kind and number in that order, while Case lists kind, number and
        // name.
        const ChannelInfo channel{String(c.name), c.kind, c.number};
        EXPECT_EQ(m_translator->GetChannelExpression(channel), c.expected) << c.kind << " " << c.number;
    }
}

// A name made only of '%' characters would shrink or break if it were read as a template or copied
// into a bounded buffer, so the whole 100000 characters must follow "001 ".
TEST_F(ChannelTextsTest, LongNameIsKeptWhole) {
    const std::u16string name(100000, u'%');
    EXPECT_EQ(m_translator->GetChannelExpression(ChannelInfo{String(name), 2, 1}).Str(), u"001 " + name);
}

// Building this table after the fixture's English one makes the translator read Japanese for the
// rest of the test, so the number now comes before "ch" because the template in the table puts it
// there.
TEST_F(ChannelTextsTest, JapaneseTableGivesJapaneseTexts) {
    ShippedStrings japanese("ja");
    EXPECT_EQ(m_translator->GetChannelExpression(ChannelInfo{String(u"NHK"), 1, 4}), u"4ch NHK");
    EXPECT_EQ(m_translator->GetSwitchExpression(1), u"オン");
    EXPECT_EQ(m_translator->GetLevelExpression(4), u"最高");
}

// These four slots answer from literals, not from the table, as NoStringTable shows by reading a
// key name with no table installed. Applications 0 to 2 have display and key names of their own;
// 3, -1 and the int extremes get empty names, the shared identifier and an empty suffix.
TEST_F(ChannelTextsTest, ApplicationLiterals) {
    struct Case {
        int application;
        const char16_t* display;
        const char16_t* key;
        const char16_t* id;
        const char16_t* suffix;
    };
    // Application 2 has its own display and key names but shares this identifier with the unknown
    // applications.
    const char16_t* none = u"None {774E8131-331F-48e9-AEF5-B6B85A209BBF}";
    for (const Case& c : std::vector<Case>{
             {0, u"Do Lumen", u"Lumen Entertainment", u"Do Lumen {09EC8EB4-6F05-4188-8155-B79735C6781C}",
              u" /AutoStart"},
             {1, u"Lumen Entertainment Task Scheduler", u"QmTaskScheduler",
              u"Task Scheduler {E3D988EA-1566-47fe-8FE0-E1A8635AA6CD}", u" \"%1\""},
             {2, u"Rec Status Indicator", u"QmTrayIcon", none, u""},
             {3, u"", u"", none, u""},
             {-1, u"", u"", none, u""},
             {INT_MAX, u"", u"", none, u""},
             {INT_MIN, u"", u"", none, u""},
         }) {
        EXPECT_EQ(m_translator->GetApplicationDisplayName(c.application), c.display) << c.application;
        EXPECT_EQ(m_translator->GetApplicationKeyName(c.application), c.key) << c.application;
        EXPECT_EQ(m_translator->GetApplicationIdName(c.application), c.id) << c.application;
        EXPECT_EQ(m_translator->GetCommandLineSuffix(c.application), c.suffix) << c.application;
    }
    // The suffix of application 1 is a space, a quote, "%1" and a quote, which is five characters,
    // so this confirms the escaped quotes are single characters and nothing else is appended.
    EXPECT_EQ(m_translator->GetCommandLineSuffix(1).GetLength(), 5);
}

// Each small enumeration selects one string of the table; values outside it
// give the empty text. The texts of one enumeration differ, so a wrong
// identifier shows.
TEST_F(ChannelTextsTest, EnumerationsSelectTheirStrings) {
    using Slot = std::function<String(IStandardExpressionTranslator&, int)>;
    // call turns each getter into one signature so one loop can check them all. hits pairs a value
    // with the string id it must return, and misses lists values that must give the empty text.
    struct Case {
        const char* slot;
        Slot call;
        std::vector<std::pair<int, std::uint32_t>> hits; // value, string id
        std::vector<int> misses;
    };
    // Ids do not simply follow the values: alternate selection maps 0 to 1057 and 1 to 1056,
    // category 9 jumps to 1059, and level starts at 1. So a getter that adds the value to a base
    // id fails. Caption lists no misses because UnknownApplicationCaptionIsAMissingString shows
    // its unknown values throw. With the flag set, notice accepts only 1.
    const std::vector<Case> cases{
        {"selection",
         [](auto& t, int v) { return t.GetSelectionExpression(v); },
         {{0, 1003}, {1, 1004}, {2, 1005}},
         {-1, 3, INT_MIN, INT_MAX}},
        {"alternate selection",
         [](auto& t, int v) { return t.GetAlternateSelectionExpression(v); },
         {{0, 1057}, {1, 1056}, {2, 1058}},
         {-1, 3, INT_MAX}},
        {"switch", [](auto& t, int v) { return t.GetSwitchExpression(v); }, {{0, 1006}, {1, 1007}}, {-1, 2}},
        {"category",
         [](auto& t, int v) { return t.GetCategoryExpression(v); },
         {{0, 1008},
          {1, 1009},
          {2, 1010},
          {3, 1011},
          {4, 1012},
          {5, 1013},
          {6, 1014},
          {7, 1015},
          {8, 1016},
          {9, 1059}},
         {-1, 10, INT_MIN}},
        {"stage",
         [](auto& t, int v) { return t.GetStageExpression(v); },
         {{0, 1053}, {1, 1054}, {2, 1055}},
         {-1, 3}},
        {"level",
         [](auto& t, int v) { return t.GetLevelExpression(v); },
         {{1, 30100}, {2, 30101}, {3, 30102}, {4, 30103}},
         {0, 5, -1, INT_MIN}},
        {"caption",
         [](auto& t, int v) { return t.GetApplicationCaption(v); },
         {{0, 30034}, {1, 30035}, {2, 30036}},
         {}},
        {"notice",
         [](auto& t, int v) { return t.GetNoticeExpression(v, false); },
         {{1, 30037}, {2, 30038}},
         {0, 3, -1}},
        {"notice with flag",
         [](auto& t, int v) { return t.GetNoticeExpression(v, true); },
         {{1, 30039}},
         {0, 2, 3, -1}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> seen;
        // Each hit's text must be non-empty, so an id missing from the table cannot pass as an
        // empty match. It must equal the getter's answer and differ from the texts seen earlier in
        // the same enumeration.
        for (const auto& [value, id] : c.hits) {
            const std::u16string expected = m_english.Text(id);
            EXPECT_FALSE(expected.empty()) << id;
            EXPECT_EQ(c.call(*m_translator, value), String(expected)) << c.slot << " " << value;
            for (const auto& other : seen) {
                EXPECT_NE(other, expected) << c.slot << ": two values share a text";
            }
            seen.push_back(expected);
        }
        // Misses are compared with the empty text and do not touch the table.
        for (const int value : c.misses) {
            EXPECT_EQ(c.call(*m_translator, value), u"") << c.slot << " " << value;
        }
    }
}

// Unlike the other enumerations, an unknown caption does not return empty text: the loader's
// missing-resource IOException with code 0 reaches the caller for 3, -1 and INT_MAX.
TEST_F(ChannelTextsTest, UnknownApplicationCaptionIsAMissingString) {
    for (const int application : {3, -1, INT_MAX}) {
        const auto error = ThrownBy<IOException>([&] { m_translator->GetApplicationCaption(application); });
        EXPECT_EQ(error.GetMessageW(), u"指定されたリソースが見つからない") << application;
        EXPECT_EQ(error.GetCode(), 0);
    }
}

// Without a string table the literal slots still answer, values outside a
// table give the empty text without a look at the table, and the rest report
// the missing table.
TEST_F(ChannelTextsTest, NoStringTable) {
    // The guard lasts to the end of the test, so each call below runs with no table, and only the
    // values outside the tables avoid the loader.
    Testing::NoStrings none;
    EXPECT_EQ(m_translator->GetApplicationKeyName(1), u"QmTaskScheduler");
    // Kind 0 returns the name without a template, so it succeeds here, while kind 1 needs its
    // template and throws below.
    EXPECT_EQ(m_translator->GetChannelExpression(ChannelInfo{String(u"Plain"), 0, 1}), u"Plain");
    EXPECT_EQ(m_translator->GetLevelExpression(0), u"");
    EXPECT_EQ(m_translator->GetNoticeExpression(2, true), u"");
    EXPECT_EQ(m_translator->GetCategoryExpression(10), u"");
    const auto error = ThrownBy<IOException>([&] { m_translator->GetSwitchExpression(0); });
    EXPECT_EQ(error.GetMessageW(), u"インスタンスハンドルが設定されていない");
    EXPECT_THROW(m_translator->GetChannelExpression(ChannelInfo{String(u"x"), 1, 1}), IOException);
}

// A configured 200 selects template 30041. Each other value tried, including 100, 300, 0 and the
// all-ones value, selects 30040. Each row overwrites the same value in the prefix's machine hive
// before the call.
TEST_F(ChannelTextsTest, UnknownChannelTemplateFollowsTheConfiguration) {
    struct Case {
        std::uint32_t setting;
        std::uint32_t id;
    };
    for (const Case& c :
         {Case{100, 30040}, Case{200, 30041}, Case{300, 30040}, Case{0, 30040}, Case{0xFFFFFFFF, 30040}}) {
        Testing::SetConfigurationNumber(u"TV_UNKNOWN_CHANNEL_NAME_FORMAT", c.setting);
        EXPECT_EQ(m_translator->GetUnknownChannelNameFormat(), String(m_english.Text(c.id))) << c.setting;
    }
}

// No value is written, so the configuration read fails. Its IOException, with code 1 and context
// 0, reaches the caller instead of the call falling back to 30040.
TEST_F(ChannelTextsTest, UnknownChannelTemplateWithoutSettingPassesTheConfigurationError) {
    const auto error = ThrownBy<IOException>([&] { m_translator->GetUnknownChannelNameFormat(); });
    EXPECT_EQ(error.GetCode(), 1);
    EXPECT_EQ(error.GetContext(), 0);
}

// Both shipped tables hold every text these slots read; the channel templates
// take a number and then a text, the unnamed-channel templates one number.
TEST(ChannelTextsTables, ShippedTablesHoldEveryText) {
    // These are the caption, notice and level ids, then 1003 to 1016 for selection, switch and
    // category, and 1053 to 1059 for stage, alternate selection and the last category. Each must
    // be non-empty and hold no '%'.
    std::vector<std::uint32_t> ids{30034, 30035, 30036, 30037, 30038, 30039, 30100, 30101, 30102, 30103};
    for (std::uint32_t id = 1003; id <= 1016; ++id) {
        ids.push_back(id);
    }
    for (std::uint32_t id = 1053; id <= 1059; ++id) {
        ids.push_back(id);
    }
    // Reduces a format to its conversions in order: each '%' plus the character after any run of
    // digits, so "%03d (%s)" gives "%d%s". A "%%" counts as a conversion with letter '%', and the
    // next search starts after the letter. A '%' at the very end adds "%" alone, because substr at
    // the size returns empty.
    const auto conversions = [](const std::u16string& format) {
        std::u16string found;
        for (std::size_t at = format.find(u'%'); at != std::u16string::npos; at = format.find(u'%', at + 1)) {
            std::size_t end = at + 1;
            while (end < format.size() &&
                   std::u16string_view(u"0123456789").find(format[end]) != std::u16string::npos) {
                ++end;
            }
            found += u'%';
            found += format.substr(end, 1);
            at = end;
        }
        return found;
    };
    // Both languages must pass, so a translated template that reorders, drops or adds a conversion
    // fails for that language.
    for (const char* language : {"root", "ja"}) {
        const ShippedStrings strings(language);
        for (const std::uint32_t id : ids) {
            EXPECT_FALSE(strings.Text(id).empty()) << language << " " << id;
            EXPECT_EQ(strings.Text(id).find(u'%'), std::u16string::npos) << language << " " << id;
        }
        EXPECT_EQ(conversions(strings.Text(30025)), u"%d%s") << language;
        EXPECT_EQ(conversions(strings.Text(30026)), u"%d%s") << language;
        EXPECT_EQ(conversions(strings.Text(30040)), u"%d") << language;
        EXPECT_EQ(conversions(strings.Text(30041)), u"%d") << language;
    }
}

} // namespace
