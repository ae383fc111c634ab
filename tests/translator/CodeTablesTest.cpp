/*
 * Checks the translator's fixed code-to-name tables for media formats and codecs, and the label
 * table that turns label codes into string ids. Format and codec names are literals compared
 * directly, and each unlisted code, from a neighbour of a listed range to the int extremes, must
 * give the empty text. The label ids are written compactly as runs. labelIds expands them into a
 * map that is the expectation both for Standard::Labels::LabelResourceId and for
 * GetLabelExpression read against the shipped English table. Label 13 is left out of the runs
 * because its id depends on the iEPG configuration value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Standard/IStandardExpressionTranslator.h"
#include "System/Exception.h"
#include "support/TestPrefix.h"
#include "support/TestStrings.h"
#include "translator/CodesTestSupport.h"
#include "translator/LabelTable.h"

namespace {

using namespace Halden::Qm;
using System::String;
using System::IO::IOException;
using Testing::ShippedStrings;
using Testing::ThrownBy;
using Testing::TranslatorObject;

// One code and the exact name expected for it; an empty name marks a code inside a listed range
// that has no name.
struct NamedCase {
    int code;
    const char16_t* name;
};

// Codes that lie beside, between or far from the listed ones.
const std::vector<int> kUnlisted{-1,    2,     0xFF,  0x118, 0x1FF,   0x208,
                                 0x2FF, 0x30C, 0x311, 0x400, INT_MIN, INT_MAX};

// Formats are 0, 1, 0x100 to 0x110, 0x200 to 0x207 and 0x300 to 0x30B. Inside the image range,
// 0x202 has an empty name. 0x10F and 0x303 are both "MPEG4", so names in this table need not be
// unique.
TEST(CodeTables, MediaFormatNames) {
    TranslatorObject translator;
    const std::vector<NamedCase> cases{
        {0, u"Unknown"},
        {1, u"Undefined"},
        {0x100, u"Raw Data"},
        {0x101, u"Sealmark"},
        {0x102, u"Quillcard Audio"},
        {0x103, u"Quillcard Voice"},
        {0x104, u"KRV"},
        {0x105, u"ZPL"},
        {0x106, u"Sealmark Audio"},
        {0x107, u"MP3"},
        {0x108, u"WAV"},
        {0x109, u"Windows Media"},
        {0x10A, u"MediaDirect"},
        {0x10B, u"Liquid Audio"},
        {0x10C, u"Real"},
        {0x10D, u"M3U"},
        {0x10E, u"DSF"},
        {0x10F, u"MPEG4"},
        {0x110, u"Tessar Audio"},
        {0x200, u"JPEG"},
        {0x201, u"GIF"},
        {0x202, u""},
        {0x203, u"BMP"},
        {0x204, u"PNG"},
        {0x205, u"TIFF"},
        {0x206, u"YUV"},
        {0x207, u"DIB"},
        {0x300, u"MPEG1"},
        {0x301, u"MPEG2 PS"},
        {0x302, u"MPEG2 TS"},
        {0x303, u"MPEG4"},
        {0x304, u"AVI"},
        {0x305, u"WMV"},
        {0x306, u"DVRMS"},
        {0x307, u"MPEG1 or MPEG2"},
        {0x308, u"Mobile Lumen Media"},
        {0x309, u"MP4"},
        {0x30A, u"Tagged MPEG2 TS"},
        {0x30B, u"Encrypted MPEG2 PS"},
    };
    for (const NamedCase& c : cases) {
        EXPECT_EQ(translator->GetMediaFormatName(c.code), c.name) << std::hex << c.code;
    }
    for (const int code : kUnlisted) {
        EXPECT_EQ(translator->GetMediaFormatName(code), u"") << std::hex << code;
    }
    // 0x111 and 0x117 are named in the codec table and 0x202 is "CLUT" there, so a format lookup
    // that fell through to codec names would return text for them.
    for (const int code : {0x111, 0x117, 0x202}) { // codecs, but no formats
        EXPECT_EQ(translator->GetMediaFormatName(code), u"") << std::hex << code;
    }
}

// The codec audio range runs to 0x117, with 0x118 empty both here and in kUnlisted. 0x115 to 0x117
// share one name, and 0x206 ends the image range with an empty name.
TEST(CodeTables, CodecNames) {
    TranslatorObject translator;
    const std::vector<NamedCase> cases{
        {0, u"Unknown"},
        {1, u"Undefined"},
        {0x100, u"PCM"},
        {0x101, u"AACLC"},
        {0x102, u"AAC"},
        {0x103, u"AACSR"},
        {0x104, u"AACMP4"},
        {0x105, u"AC3"},
        {0x106, u"MPEG1 Audio Layer1,2"},
        {0x107, u"MPEG1 Audio Layer3"},
        {0x108, u"MPEG2 Audio Layer1,2"},
        {0x109, u"MPEG2 Audio Layer3"},
        {0x10A, u"TwinVQ"},
        {0x10B, u"RealG2"},
        {0x10C, u"Tessar"},
        {0x10D, u"WMA"},
        {0x10E, u"Tessar3"},
        {0x10F, u"ADPCM G.726"},
        {0x110, u"Tessar3plus"},
        {0x111, u"WMA Lossless"},
        {0x112, u"DSD"},
        {0x113, u"DTS"},
        {0x114, u"Orvex"},
        {0x115, u"Tessar Advanced Lossless"},
        {0x116, u"Tessar Advanced Lossless"},
        {0x117, u"Tessar Advanced Lossless"},
        {0x118, u""},
        {0x200, u"RGB"},
        {0x201, u"JPEG"},
        {0x202, u"CLUT"},
        {0x203, u"YUV420"},
        {0x204, u"Gray Scale"},
        {0x205, u"YCbCr"},
        {0x206, u""},
        {0x300, u"MPEG1 Video"},
        {0x301, u"MPEG2 Video"},
        {0x302, u"MPEG4 Video"},
        {0x303, u"DivX"},
        {0x304, u"WMV"},
        {0x305, u"DV"},
        {0x306, u"Cinepak"},
        {0x307, u"Indeo Video"},
        {0x308, u"IYUV"},
        {0x309, u"RLE"},
        {0x30A, u"Video1"},
        {0x30B, u"Uncompressed"},
    };
    for (const NamedCase& c : cases) {
        EXPECT_EQ(translator->GetCodecName(c.code), c.name) << std::hex << c.code;
    }
    for (const int code : kUnlisted) {
        EXPECT_EQ(translator->GetCodecName(code), u"") << std::hex << code;
    }
}

// The label codes and their string identifiers, in runs: code first maps to
// firstId, first + 1 to firstId + 1, and so on up to last. Code 13 follows the
// iEPG feature and is checked on its own.
struct Run {
    // first and last are both inclusive, so a run of one code has first equal to last.
    int first;
    int last;
    // The id of first; each later code in the run adds its distance from first.
    std::uint32_t firstId;
};
// Runs are in ascending code order and do not overlap, while their ids are not ordered: {35, 42,
// 2401} gives code 40 the id 2406, below the 2418 of code 22. Codes 13, 53, 54, 160, 243 and the
// longer gaps are not in any run.
const std::vector<Run> kLabelRuns{
    {2, 2, 2002},     {3, 3, 2006},     {4, 6, 2003},      {7, 7, 2009},      {8, 8, 2409},
    {9, 9, 2439},     {10, 11, 2443},   {12, 12, 2410},    {14, 14, 2414},    {15, 15, 2413},
    {16, 16, 2415},   {17, 17, 2445},   {18, 18, 2416},    {19, 19, 2411},    {20, 20, 2417},
    {21, 21, 2441},   {22, 34, 2418},   {35, 42, 2401},    {43, 49, 2432},    {50, 51, 2510},
    {52, 52, 2431},   {55, 55, 2812},   {75, 75, 2811},    {80, 81, 2751},    {85, 85, 2601},
    {87, 88, 2603},   {89, 90, 3018},   {91, 92, 3016},    {93, 93, 2605},    {94, 94, 2741},
    {95, 95, 2788},   {96, 96, 2747},   {97, 97, 2619},    {98, 98, 3201},    {99, 99, 2620},
    {100, 103, 3202}, {104, 104, 2633}, {105, 110, 3601},  {111, 111, 2637},  {112, 112, 2641},
    {113, 115, 2638}, {116, 120, 3805}, {121, 122, 3803},  {123, 133, 3810},  {134, 134, 3702},
    {135, 135, 3704}, {136, 136, 3701}, {137, 137, 3703},  {138, 145, 2753},  {146, 147, 2749},
    {148, 155, 2780}, {156, 159, 3100}, {161, 165, 25005}, {166, 167, 25014}, {177, 179, 2742},
    {180, 180, 2748}, {187, 190, 3003}, {191, 192, 3001},  {193, 201, 3007},  {202, 202, 3401},
    {203, 205, 3411}, {206, 206, 3418}, {207, 209, 3414},  {220, 220, 3417},  {221, 229, 3402},
    {230, 242, 3450}, {244, 249, 5801}, {250, 250, 5830},  {251, 255, 4600},  {256, 257, 4607},
    {258, 258, 4605}, {259, 259, 4609}, {260, 260, 4612},  {261, 262, 4610},  {263, 263, 4606},
    {264, 276, 4613}, {277, 277, 6200}, {278, 278, 6203},  {279, 290, 4626},  {291, 292, 6201},
    {293, 293, 6219}, {294, 294, 6218}, {295, 308, 6204},  {309, 310, 2745},  {311, 311, 2503},
    {312, 312, 2506}, {313, 313, 2513}, {314, 314, 2507},  {315, 316, 2501},  {317, 318, 2508},
    {319, 320, 2504}, {321, 321, 2512}, {322, 322, 2514},
};

// Gives code c of run r the id r.firstId + (c - r.first), so code 24 in {22, 34, 2418} maps to
// 2420. A run that overlapped an earlier one would overwrite its entries and shrink the map, which
// the size assertion would catch.
std::map<int, std::uint32_t> labelIds() {
    std::map<int, std::uint32_t> ids;
    for (const Run& run : kLabelRuns) {
        for (int code = run.first; code <= run.last; ++code) {
            ids[code] = run.firstId + static_cast<std::uint32_t>(code - run.first);
        }
    }
    return ids;
}

// Every code from -2 to 330 reaches a little past both ends of the labelled range. Codes missing
// from the map, 13 among them, must give 0. The far codes and 25005, which is an id rather than a
// code, give 0 too. 264 is the number of codes the runs cover.
TEST(LabelTable, EveryCodeMapsAsTheRunsSay) {
    const auto ids = labelIds();
    ASSERT_EQ(ids.size(), 264U);
    for (int code = -2; code <= 330; ++code) {
        const auto found = ids.find(code);
        EXPECT_EQ(Standard::Labels::LabelResourceId(code), found == ids.end() ? 0U : found->second) << code;
    }
    for (const int code : {INT_MIN, INT_MAX, 1000, 25005}) {
        EXPECT_EQ(Standard::Labels::LabelResourceId(code), 0U) << code;
    }
    // The codes without a label, as a list of their own.
    std::set<int> unlabelled{53, 54, 160, 243};
    // This set is written apart from the runs. The loop then requires each code from 2 to 322 to
    // be exactly one of labelled, meaning in the runs or 13, and unlabelled, so a code in both
    // lists or in neither fails.
    for (const auto& [first, last] :
         {std::pair{56, 74}, {76, 79}, {82, 84}, {86, 86}, {168, 176}, {181, 186}, {210, 219}}) {
        for (int code = first; code <= last; ++code) {
            unlabelled.insert(code);
        }
    }
    for (int code = 2; code <= 322; ++code) {
        EXPECT_EQ(code == 13 || ids.count(code) == 1, unlabelled.count(code) == 0) << code;
    }
}

// Installs no table of its own, so each test chooses its table or NoStrings.
class LabelTest : public Testing::PrefixTest {
protected:
    TranslatorObject m_translator;
};

// Each mapped code must read its id from the English table. The Japanese table built afterwards
// takes over for the last check, of code 2.
TEST_F(LabelTest, LabelsReadTheirStrings) {
    const ShippedStrings english("root");
    for (const auto& [code, id] : labelIds()) {
        EXPECT_EQ(m_translator->GetLabelExpression(code), String(english.Text(id))) << code;
    }
    EXPECT_EQ(m_translator->GetLabelExpression(322), String(english.Text(2514)));
    const ShippedStrings japanese("ja");
    EXPECT_EQ(m_translator->GetLabelExpression(2), u"タイトル");
}

// Codes without a label and codes outside 2 to 322 give empty text before the table is read, so
// they succeed under NoStrings, while labelled code 2 throws the loader's exception.
TEST_F(LabelTest, CodesWithoutLabelGiveEmptyTextWithoutTheStringTable) {
    const Testing::NoStrings none;
    for (const int code : {53, 54, 56, 74, 86, 160, 176, 186, 219, 243, 1, 0, -1, 323, INT_MIN, INT_MAX}) {
        EXPECT_EQ(m_translator->GetLabelExpression(code), u"") << code;
    }
    const auto error = ThrownBy<IOException>([&] { m_translator->GetLabelExpression(2); });
    EXPECT_EQ(error.GetMessageW(), u"インスタンスハンドルが設定されていない");
}

// Code 13 reads 2412 when iEPG is 1 and 2440 when it is 0, neither of which is in the runs. The
// last check makes sure the two texts differ, so the choice shows.
TEST_F(LabelTest, ProgramGuideLabelFollowsTheIepgFeature) {
    const ShippedStrings english("root");
    Testing::SetConfigurationNumber(u"iEPG", 1);
    EXPECT_EQ(m_translator->GetLabelExpression(13), String(english.Text(2412)));
    Testing::SetConfigurationNumber(u"iEPG", 0);
    EXPECT_EQ(m_translator->GetLabelExpression(13), String(english.Text(2440)));
    EXPECT_NE(english.Text(2412), english.Text(2440));
}

// The English table is installed and the iEPG value is not written, so the IOException with code 1
// and context 0 comes from the configuration read and reaches the caller.
TEST_F(LabelTest, ProgramGuideLabelWithoutFeatureSettingPassesTheConfigurationError) {
    const ShippedStrings english("root");
    const auto error = ThrownBy<IOException>([&] { m_translator->GetLabelExpression(13); });
    EXPECT_EQ(error.GetCode(), 1);
    EXPECT_EQ(error.GetContext(), 0);
}

// Every label has a text in both languages, and no two labels of one language
// share a text (a code mapped to a wrong identifier would show).
TEST(LabelTable, ShippedTablesHoldDistinctTexts) {
    // The set starts with the two ids that code 13 chooses between and adds each run id once.
    // texts.insert then fails only when two different ids hold the same text.
    std::set<std::uint32_t> ids{Standard::Labels::kIepgProgramGuideId, Standard::Labels::kProgramGuideId};
    for (const auto& [code, id] : labelIds()) {
        ids.insert(id);
    }
    for (const char* language : {"root", "ja"}) {
        const ShippedStrings strings(language);
        std::set<std::u16string> texts;
        for (const std::uint32_t id : ids) {
            const std::u16string text = strings.Text(id);
            EXPECT_FALSE(text.empty()) << language << " " << id;
            EXPECT_TRUE(texts.insert(text).second) << language << " " << id << " repeats a text";
        }
    }
}

} // namespace
