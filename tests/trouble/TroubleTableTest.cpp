/*
 * Checks the trouble lookup table against a second, textual copy of the product's definition,
 * which definedEntries parses into one set of text identifiers per entry. Each parsed entry is
 * looked up directly with LookupTroubleTexts, read through the trouble object over a test string
 * table, and checked against the shipped English and Japanese string modules. Other tests check
 * that common entries fill every context that lacks its own entry, and that context entries stay
 * in their context. A parameterised set pins chosen lookups by hand, the fallback among them.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Standard/EndUserTroubleExpression.h"
#include "host/ModulePath.h"
#include "host/ResourceModule.h"
#include "support/TestPrefix.h"
#include "support/TestStrings.h"
#include "trouble/TroubleTable.h"

namespace {

using namespace Halden::Qm::Standard;

// The trouble table as the product defines it, one line per context, written
// as "code → base" with the layout and the detail flag where they differ from
// layout A without detail. Kept as text, apart from the code's own table, so
// that a slip in either shows.
constexpr const char* kDefinedTable =
    R"(common: 0 → 10008 (layout B, flag true), 1 → 10012 (layout B, flag true), 100 → 10108, 101 → 10112, 102 → 10148, 103 → 10312, 104 → 10316 (exception above), 125 → 10104, 150 → 10140, 151 → 10128, 152 → 10120, 153 → 10244, 154 → 10228, 155 → 10156, 160 → 10236, 161 → 10240, 162 → 10248, 163 → 10224, 164 → 10160, 175 → 10144, 176 → 10132, 177 → 10124, 178 → 10136, 179 → 10232, 180 → 10152, 181 → 10260, 225 → 10308, 226 → 10300, 228 → 10300, 250 → 10321, 303 → 10100, 400 → 10200, 401 → 10204, 403 → 10208, 404 → 10220, 405 → 10212, 406 → 10216, 407 → 10304, 501 → 10256, 800 → 10116, 1000 → 10252, 1300 → 10329.
- Context 3: 700 → 13032, 701 → 13036, 702 → 13108, 703 → 13112, 704 → 13116, 705 → 13120, 706 → 13124, 707 → 10300, 708 → 13184, 725 → 13132, 726 → 13140, 727 → 13156, 729 → 13176, 730 → 13188, 2000 → 13008, 2001 → 13012, 2002 → 13016, 2003 → 13004, 2004 → 13020, 2005 → 13024, 2006 → 13028, 2008 → 13200, 2009 → 13196, 2012 → 13212, 2035 → 10300, 2036 → 10300, 2037 → 13400, 2038 → 13404, 2039 → 13408, 2040 → 13412, 2041 → 13416, 2050 → 13148, 2051 → 13168, 2052 → 13164, 2053 → 13204, 2075 → 13136, 2076 → 13144, 2077 → 13160, 2078 → 13152, 2079 → 13172, 2081 → 13128, 2082 → 13180, 2083 → 13192, 2084 → 13208, 2085 → 13216, 2095 → 13220.
- Context 4: 200 → 14080, 201 → 14076, 204 → 14104, 208 → 10325, 260 → 14116, 402 → 14088, 550 → 14096, 551 → 14100, 751 → 14108, 903 → 14146, 2100 → 14084, 2101 → 14092, 2125 → 10300, 2126 → 14112, 2127 → 14120, 2128 → 14130, 2129 → 14134, 2130 → 14138, 2131 → 14142, 2132 → 14150, 2133 → 31003.
- Context 5: 200 → 15100, 201 → 15096, 205 → 15104, 208 → 10325, 225 → 15124, 280 → 15112, 281 → 15116, 282 → 15120, 302 → 15108, 2600 → 15128, 2601 → 15132, 2602 → 15136, 2603 → 15140, 2604 → 15144, 2605 → 15152, 2606 → 15156, 2607 → 15162, 2608 → 15166, 2609 → 15170.
- Context 6: 200 → 16016, 201 → 16012, 208 → 10325, 251 → 16060, 254 → 16020, 255 → 16028, 256 → 16024, 2200 → 16032, 2201 → 16036, 2202 → 16040, 2203 → 16044, 2204 → 16048, 2205 → 16052, 2206 → 16056, 2207 → 16064 (layout C), 2208 → 16068 (C), 2209 → 16072 (C), 2210 → 16076 (C).
- Context 7, all layout C: 2500 → 17001, 2501 → 17005, 2502 → 17009, 2503 → 17013, 2504 → 17017, 2505 → 17021, 2506 → 17025, 2507 → 17029, 2508 → 17033, 2509 → 17037, 2510 → 17041.
- Context 8: 206 → 18060, 257 → 18056, 1101 → 18076, 2300 → 18068, 2301 → 18072, 2302 → 18064.
- Context 9: 202 → 19120, 203 → 19116, 500 → 19108, 2400 → 19124, 2401 → 19128, 2402 → 19132, 2403 → 19088, 2404 → 19092, 2405 → 19096, 2406 → 19100, 2407 → 19076, 2450 → 19084, 2451 → 19080, 2452 → 19104, 2453 → 19136, 2454 → 19140, 2455 → 19144, 2456 → 19148.
- Context 11: 600 → 21064, 602 → 21076, 603 → 21068, 604 → 21084, 605 → 21060, 606 → 21036, 607 → 21072, 650 → 21044, 651 → 21092, 652 → 21040, 653 → 21088, 654 → 21048, 655 → 21056, 656 → 21052, 657 → 21080.
- Context 13: 203 → 23004, 2036 → 10300, 2801 → 10300.
- Context 14: 200 → 24005, 201 → 24001, 3000 → 24009, 3001 → 24013, 3002 → 24017, 3003 → 24021, 3004 → 24025, 3005 → 24029, 3006 → 24033, 3007 → 24037, 3008 → 24041, 3009 → 24045, 3010 → 24049, 3011 → 24053, 3012 → 24057, 3013 → 24061, 3014 → 24065, 3015 → 24069.
- Context 15: 901 → 25170 (layout D), 1200 → 25220 (D), 2128 → 25210 (D), 2900 → 25001, 2901 → 25010, 2902 → 25020, 2903 → 25030, 2904 → 25040, 2905 → 25050, 2906 → 25060, 2907 → 25070, 2908 → 25180 (D), 2909 → 25190 (D), 2910 → 25200 (D), 2950 → 25080, 2951 → 25090, 2952 → 25100, 2953 → 25110, 2954 → 25120, 2955 → 25130, 2956 → 25140, 2957 → 25150, 2958 → 25160, 2959 → 25230 (D).)";

// One parsed entry; the context is -1 for the common line, and the tests map it to context 0
// wherever a real context is needed.
struct DefinedEntry {
    int context; // -1: any context
    int code;
    TroubleTexts texts;
};

// Expands a base identifier into four text ids by layout. Layout A, the default, gives caption
// base and message base+3: for 2003 in context 3, base 13004 gives {13004, 13007, 13005, 13006}.
// Layout C swaps adjacent pairs, so 2500 at base 17001 gives {17002, 17001, 17004, 17003}. Layout
// D puts the base third: 901 at 25170 gives {25173, 25172, 25170, 25171}.
TroubleTexts textsFor(unsigned base, char layout, bool detailed) {
    switch (layout) {
    case 'B':
        return {base, base + 1, base + 2, base + 3, detailed};
    case 'C':
        return {base + 1, base, base + 3, base + 2, detailed};
    case 'D':
        return {base + 3, base + 2, base, base + 1, detailed};
    default:
        return {base, base + 3, base + 1, base + 2, detailed};
    }
}

std::vector<DefinedEntry> definedEntries() {
    std::vector<DefinedEntry> entries;
    std::istringstream text(kDefinedTable);
    // Matches a context heading and, when the line carries one, the layout that applies to all of
    // its entries; the common line has no heading and keeps context -1 and layout A.
    const std::regex contextLine(R"(^- Context (\d+)(, all layout ([ABCD]))?:)");
    // One "code → base" pair with an optional parenthesised note, captured without its parentheses
    // in group 4.
    const std::regex entry(R"((\d+) → (\d+)( \(([^)]*)\))?)");
    for (std::string line; std::getline(text, line);) {
        std::smatch head;
        // These are reset for each line so that a line's context or all-entries layout never
        // carries into the next line.
        int context = -1;
        char allLayout = 'A';
        if (std::regex_search(line, head, contextLine)) {
            context = std::stoi(head[1]);
            if (head[3].matched) {
                allLayout = head[3].str()[0];
            }
        }
        // Entries are scanned only after the first colon, so the number in a heading is not read
        // as a code; a line without a colon is scanned whole, since npos + 1 wraps to 0.
        const std::string rest = line.substr(line.find(':') + 1);
        for (std::sregex_iterator it(rest.begin(), rest.end(), entry), end; it != end; ++it) {
            const int code = std::stoi((*it)[1]);
            const auto base = static_cast<unsigned>(std::stoul((*it)[2]));
            const std::string note = (*it)[4];
            char layout = allLayout;
            // A bare letter note such as "(C)" and a note that starts with "layout " both name the
            // entry's own layout; in the second form the letter sits at index 7, just after
            // "layout ". Any other note leaves the line's layout in place.
            if (note == "B" || note == "C" || note == "D") {
                layout = note[0];
            } else if (note.rfind("layout ", 0) == 0) {
                layout = note[7];
            }
            // Only a note containing "flag true" makes an entry detailed, so the layout B common
            // entries 0 and 1 are the only detailed ones.
            TroubleTexts texts = textsFor(base, layout, note.find("flag true") != std::string::npos);
            // Code 104's base 10316 follows no layout, so its identifiers are set whole and the
            // entry is not detailed.
            if (note.find("exception") != std::string::npos) {
                texts = {10316, 10320, 10317, 10318, false}; // code 104 skips 10319
            }
            entries.push_back({context, code, texts});
        }
    }
    return entries;
}

// What a pair with neither a common nor a context entry is expected to give; it is detailed, and
// its message id 10005 is the one the detailed-message tests read.
const TroubleTexts kFallback{10004, 10005, 10006, 10007, true};

// Through the object and a string table whose texts are their own identifiers.
TEST(TroubleTable, EveryEntryReadsItsOwnStrings) {
    Halden::Qm::Testing::TestPrefix prefix;
    Halden::Qm::Testing::TestStrings strings;
    // With the test strings a text is its identifier in decimal, except for 18060 and 18063, the
    // caption and message of code 206 in context 8, which read back empty.
    const auto textOf = [](unsigned id) {
        return (id == 18060 || id == 18063) ? std::string() : std::to_string(id); // "-" entries
    };
    for (const auto& e : definedEntries()) {
        // The common entries are read in context 0, which has no entries of its own.
        const int context = e.context < 0 ? 0 : e.context;
        const EndUserTroubleExpression trouble(static_cast<TroubleCode>(e.code),
                                               static_cast<TroubleContext>(context), 1, 2);
        EXPECT_EQ(trouble.GetCaption().ToUtf8(), textOf(e.texts.caption)) << context << "/" << e.code;
        const std::string message = trouble.GetMessageW().ToUtf8();
        // Only detailed entries format the message with the code, the context and the details 1
        // and 2 passed above; the empty second text produces the double bar.
        if (e.texts.detailed) {
            // Detail format "%s|%s|%d|%d|%d|%d": message, version, code, context, details.
            EXPECT_EQ(message, textOf(e.texts.message) + "||" + std::to_string(e.code) + "|" +
                                   std::to_string(context) + "|1|2");
        } else {
            EXPECT_EQ(message, textOf(e.texts.message)) << context << "/" << e.code;
        }
    }
}

TEST(TroubleTable, EveryDefinedEntryIsFound) {
    const auto entries = definedEntries();
    std::map<int, int> perContext;
    for (const auto& e : entries) {
        // Counting per context checks the parser as well as the table: a regex that dropped or
        // split entries would change these totals even if every entry it did find matched.
        ++perContext[e.context];
        const int context = e.context < 0 ? 0 : e.context;
        EXPECT_EQ(LookupTroubleTexts(context, e.code), e.texts)
            << "context " << e.context << " code " << e.code;
    }
    // The text parsed as intended: 42 common entries and the per-context counts.
    EXPECT_EQ(perContext, (std::map<int, int>{{-1, 42},
                                              {3, 46},
                                              {4, 21},
                                              {5, 19},
                                              {6, 18},
                                              {7, 11},
                                              {8, 6},
                                              {9, 18},
                                              {11, 15},
                                              {13, 3},
                                              {14, 18},
                                              {15, 24}}));
}

TEST(TroubleTable, CommonEntriesServeEveryContextWithoutAnEntryOfItsOwn) {
    const auto entries = definedEntries();
    // Pairs that a context defines itself; there the context entry wins, so the common check skips
    // them. For example, code 225 maps to 15124 in context 5 and to 10308 elsewhere.
    std::map<std::pair<int, int>, bool> contextual;
    for (const auto& e : entries) {
        if (e.context >= 0) {
            contextual[{e.context, e.code}] = true;
        }
    }
    for (const auto& e : entries) {
        if (e.context >= 0) {
            continue;
        }
        // Covers every listed context, both with and without entries, plus 99 and -5, which lie
        // outside the table's contexts.
        for (const int context : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 99, -5}) {
            if (!contextual.count({context, e.code})) {
                EXPECT_EQ(LookupTroubleTexts(context, e.code), e.texts) << context << "/" << e.code;
            }
        }
    }
}

TEST(TroubleTable, EntriesOfOneContextDoNotLeakIntoOthers) {
    for (const auto& e : definedEntries()) {
        if (e.context < 0) {
            continue;
        }
        // The same code in a context without entries gives the common entry or the fallback.
        const TroubleTexts elsewhere = LookupTroubleTexts(12, e.code);
        const TroubleTexts common = LookupTroubleTexts(0, e.code);
        EXPECT_EQ(elsewhere, common) << e.code;
    }
}

// The shipped string tables hold every text the table names, in both languages
// (a Japanese text differs from the English one, so none falls back unseen),
// with letters the trouble object understands.
TEST(TroubleTable, ShippedTablesHoldEveryText) {
    namespace Host = Halden::Qm::System::Host;
    // The string modules are looked for in a StandardRes folder beside the running module, so the
    // built resources have to be in place for this test.
    const auto package = Host::OwnModuleFile().parent_path() / "StandardRes";
    const auto english = Host::ResourceModule::Open(package, "root");
    const auto japanese = Host::ResourceModule::Open(package, "ja");
    ASSERT_TRUE(english && japanese);
    const auto text = [](const Host::ResourceModule& strings, std::uint32_t id) {
        const auto found = strings.Find(id);
        return found ? std::u16string(*found) : std::u16string();
    };
    // The fallback's ids are checked along with the table's, since any lookup may return them.
    std::vector<TroubleTexts> all{kFallback};
    for (const auto& e : definedEntries()) {
        all.push_back(e.texts);
    }
    for (const auto& t : all) {
        for (const std::uint32_t id : {t.caption, t.message}) {
            EXPECT_FALSE(text(*english, id).empty()) << id;
            // A Japanese text equal to the English one would hide a missing translation, so the
            // two must differ for every caption and message.
            EXPECT_NE(text(*japanese, id), text(*english, id)) << id;
        }
        for (const auto* strings : {english.get(), japanese.get()}) {
            const std::u16string severity = text(*strings, t.severity);
            const std::u16string uiType = text(*strings, t.uiType);
            // The shipped letters are checked only in the cases this list allows, lower-case
            // severity and upper-case UI type; the trouble object reads them ignoring case.
            EXPECT_TRUE(severity == u"i" || severity == u"!" || severity == u"x") << t.severity;
            EXPECT_TRUE(uiType == u"N" || uiType == u"G" || uiType == u"D") << t.uiType;
        }
    }
    // The detail format takes two texts and four numbers, in that order.
    for (const auto* strings : {english.get(), japanese.get()}) {
        std::u16string conversions;
        const std::u16string format = text(*strings, 10000);
        // Each '%' starts a two-character conversion and the search resumes past it, so the
        // collected pairs spell out the format's conversions in order.
        for (std::size_t at = format.find(u'%'); at != std::u16string::npos; at = format.find(u'%', at + 2)) {
            conversions += format.substr(at, 2);
        }
        EXPECT_EQ(conversions, u"%s%s%d%d%d%d");
    }
}

struct LookupCase {
    int context;
    int code;
    TroubleTexts expected;
};

class TroubleLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(TroubleLookup, FirstMatchWins) {
    const auto& c = GetParam();
    EXPECT_EQ(LookupTroubleTexts(c.context, c.code), c.expected);
}

// For example, 42/0 reaches common code 0, base 10008 in layout B with its detail flag, while
// 15/700 falls back because only context 3 defines code 700.
INSTANTIATE_TEST_SUITE_P(Cases, TroubleLookup,
                         ::testing::Values(LookupCase{99, 401, {10204, 10207, 10205, 10206, false}},
                                           LookupCase{3, 401, {10204, 10207, 10205, 10206, false}},
                                           LookupCase{3, 2003, {13004, 13007, 13005, 13006, false}},
                                           LookupCase{5, 225, {15124, 15127, 15125, 15126, false}},
                                           LookupCase{4, 225, {10308, 10311, 10309, 10310, false}},
                                           LookupCase{42, 0, {10008, 10009, 10010, 10011, true}},
                                           LookupCase{7, 2500, {17002, 17001, 17004, 17003, false}},
                                           LookupCase{15, 901, {25173, 25172, 25170, 25171, false}},
                                           LookupCase{6, 104, {10316, 10320, 10317, 10318, false}},
                                           LookupCase{8, 2000, kFallback}, LookupCase{0, -1, kFallback},
                                           LookupCase{15, 700, kFallback}));

} // namespace
