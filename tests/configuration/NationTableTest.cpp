/*
 * Checks the nation-number lookup in both directions against a reference list kept as readable
 * text: number to two-letter code through Standard::nationToCountryCode, and code back to number
 * through NationOfCountry. The list is parsed into pairs, and each pair is looked up. Every number
 * from 0 to 300 that the list lacks must give an empty code. Further cases pin down two rules:
 * only the exact decimal text of a number matches, and a code listed under several numbers maps
 * back to the lowest of them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "configuration/NationToCountryCode.h"
#include "host/NationTable.h"

namespace {

using namespace Halden::Qm;

// The table as it is written down for people: number and code, comma-separated.
const char* const kReference[] = {
    "1 AW, 2 AG, 3 AF, 4 DZ, 5 AZ, 6 AL, 7 AM, 8 AD, 9 AO, 10 AS, 11 AR, 12 AU, 14 AT, 15 AI, 17 BH, 18 BB, "
    "19 BW, 20 BM, 21 BE, 22 BS, 23 BD, 24 BZ, 25 BA, 26 BO, 27 MM, 28 BJ, 29 BY, 30 SB, 31 UM, 32 BR, "
    "34 BT, 35 BG, 36 BV, 37 BN, 38 BI, 39 CA, 40 KH, 41 TD, 42 LK, 43 CG, 44 CD, 45 CN, 46 CL, 47 KY, "
    "48 CC, 49 CM, 50 KM",
    "51 CO, 52 MP, 54 CR, 55 CF, 56 CU, 57 CV, 58 CK, 59 CY, 61 DK, 62 DJ, 63 DM, 64 UM, 65 DO, 66 EC, "
    "67 EG, 68 IE, 69 GQ, 70 EE, 71 ER, 72 SV, 73 ET, 75 CZ, 76 GF, 77 FI, 78 FJ, 80 FM, 81 FO, 82 PF, "
    "83 UM, 84 FR, 85 TF, 86 GM, 87 GA, 88 GE, 89 GH, 90 GI, 91 GD, 92 GG, 93 GL, 94 DE, 96 GP, 97 GU, "
    "98 GR, 99 GT, 100 GN",
    "101 GY, 103 HT, 104 HK, 105 HM, 106 HN, 107 UM, 108 HR, 109 HU, 110 IS, 111 ID, 113 IN, 114 IO, "
    "116 IR, 117 IL, 118 IT, 119 CI, 121 IQ, 122 JP, 123 JE, 124 JM, 126 JO, 127 UM, 129 KE, 130 KG, "
    "131 KP, 132 UM, 133 KI, 134 KR, 135 CX, 136 KW, 137 KZ, 138 LA, 139 LB, 140 LV, 141 LT, 142 LR, "
    "143 SK, 144 UM, 145 LI, 146 LS, 147 LU, 148 LY, 149 MG, 150 MQ",
    "152 MD, 153 YT, 154 MN, 155 MS, 156 MW, 157 ML, 158 MC, 159 MA, 160 MU, 162 MR, 163 MT, 164 OM, "
    "165 MV, 166 MX, 167 MY, 168 MZ, 169 AN, 170 NC, 171 NU, 172 NF, 173 NE, 174 VU, 175 NG, 176 NL, "
    "177 NO, 178 NP, 180 NR, 181 SR, 182 NI, 183 NZ, 185 PY, 186 PN, 187 PE, 190 PK, 191 PL, 192 PA, "
    "193 PT, 194 PG, 195 PW, 196 GW, 197 QA, 199 MH, 200 RO",
    "201 PH, 202 PR, 203 RU, 204 RW, 205 SA, 206 PM, 207 KN, 208 SC, 209 ZA, 210 SN, 211 SH, 212 SI, "
    "213 SL, 214 SM, 215 SG, 216 SO, 217 ES, 218 LC, 219 SD, 220 SJ, 221 SE, 222 SY, 223 CH, 224 AE, "
    "225 TT, 227 TH, 228 TJ, 229 TC, 230 TK, 231 TO, 232 TG, 233 ST, 234 TN, 235 TR, 236 TV, 237 TW, "
    "238 TM, 239 TZ, 240 UG, 241 UA, 242 GB, 244 US, 245 BF, 246 UY, 247 UZ, 248 VC, 249 VE, 250 VG",
    "251 VN, 252 VI, 253 VA, 254 NA, 256 WF, 258 UM, 259 WS, 260 SZ, 261 YE, 263 ZM, 264 ZW, 269 YU",
    "15126 IM, 19618 MK, 21242 UM, 31477 GS, 7299303 TP",
};

// One reference entry with both halves kept as text, since the number is compared as a string key
// and "122" must stay distinct from "0122".
struct Pair {
    std::string number;
    std::string country;
};

// Splits each array element at commas, then reads number and code as the first two
// whitespace-separated words. This way the space after each comma does not matter, and neither do
// the literal breaks inside an element. Each element must end without a trailing comma.
std::vector<Pair> referencePairs() {
    std::vector<Pair> pairs;
    for (const char* range : kReference) {
        std::istringstream items(range);
        std::string item;
        while (std::getline(items, item, ',')) {
            std::istringstream fields(item);
            Pair pair;
            fields >> pair.number >> pair.country;
            pairs.push_back(pair);
        }
    }
    return pairs;
}

// Widens char by char, which is right only for ASCII text such as the reference digits and codes.
std::u16string wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

TEST(NationTable, EveryNumberGivesItsCodeAndNoOtherNumberDoes) {
    const auto pairs = referencePairs();
    // With 244 listed pairs, 244 table entries, every pair resolving correctly and 244 distinct
    // numbers, the table and the list cover the same numbers.
    ASSERT_EQ(pairs.size(), 244U);
    ASSERT_EQ(Halden::Qm::System::Host::NationTable().size(), 244U);
    std::set<std::string> listed;
    for (const auto& pair : pairs) {
        EXPECT_EQ(Standard::nationToCountryCode(wide(pair.number)).ToUtf8(), pair.country) << pair.number;
        listed.insert(pair.number);
    }
    EXPECT_EQ(listed.size(), 244U) << "every number occurs once";
    // The gaps below 270, and a few beyond.
    int gaps = 0;
    // Five listed numbers lie above 269, so 239 of 1 to 269 are listed, leaving 30 gaps. Zero and
    // 270 to 300 must also give empty codes but are not counted.
    for (int number = 0; number <= 300; ++number) {
        if (listed.count(std::to_string(number)) == 0) {
            EXPECT_EQ(Standard::nationToCountryCode(wide(std::to_string(number))).GetLength(), 0) << number;
            gaps += number >= 1 && number <= 269 ? 1 : 0;
        }
    }
    EXPECT_EQ(gaps, 30);
}

// "12" gives AU while "122" gives JP, and "7299303" matches while "72993030" does not, so there is
// no prefix matching or numeric parsing, only the exact key text.
TEST(NationTable, OnlyTheWholeTextOfANumberIsAKey) {
    struct Case {
        std::u16string nation;
        const char* country;
    };
    const std::vector<Case> cases{
        {u"122", "JP"},
        {u"244", "US"},
        {u"242", "GB"},
        {u"7299303", "TP"},
        {u"31", "UM"},
        {u"64", "UM"},
        {u"83", "UM"},
        {u"107", "UM"},
        {u"127", "UM"},
        {u"132", "UM"},
        {u"144", "UM"},
        {u"258", "UM"},
        {u"21242", "UM"},
        {u"169", "AN"},
        {u"269", "YU"},
        {u"13", ""},
        {u"0122", ""},
        {u" 122", ""},
        {u"122 ", ""},
        {u"", ""},
        {u"+122", ""},
        {u"122.0", ""},
        {u"\uFF11\uFF12\uFF12", ""}, // full-width digits
        {u"12", "AU"},
        {u"1", "AW"},
        {u"72993030", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Standard::nationToCountryCode(c.nation).ToUtf8(), c.country)
            << System::String(std::u16string_view(c.nation)).ToUtf8();
    }
}

// UM is listed under nine numbers, of which 31 is the lowest, so the reverse lookup must pick 31.
// The code comparison is case-sensitive, so "jp" finds nothing.
TEST(NationTable, ATerritoryHasTheLowestNumberOfItsCode) {
    struct Case {
        std::u16string_view territory;
        std::optional<std::u16string_view> nation;
    };
    const std::vector<Case> cases{
        {u"JP", u"122"},       {u"US", u"244"},     {u"GB", u"242"},        {u"DE", u"94"},
        {u"UM", u"31"},        {u"IM", u"15126"},   {u"TP", u"7299303"},    {u"jp", std::nullopt},
        {u"RS", std::nullopt}, {u"", std::nullopt}, {u"001", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Halden::Qm::System::Host::NationOfCountry(c.territory), c.nation)
            << System::String(c.territory).ToUtf8();
    }
}

} // namespace
