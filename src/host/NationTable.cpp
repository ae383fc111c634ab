/*
 * Holds the fixed list of Windows location numbers paired with two-letter country codes, and
 * serves it whole or as a lookup from code to number. The numbers are strings, so the array's
 * order is numeric order, not string order: "100" comes after "99" even though it would sort
 * before "11" as text. NationOfCountry relies on that order to return the lowest number. The
 * declared size must equal the number of entries. Extra entries fail to compile, and missing ones
 * would leave trailing entries whose number and code are both empty.
 */
#include "host/NationTable.h"

#include <array>

namespace Halden::Qm::System::Host {

namespace {

// Number, code; in the order of the numbers.
constexpr std::array<Nation, 244> kNations{{
    {u"1", u"AW"},     {u"2", u"AG"},     {u"3", u"AF"},     {u"4", u"DZ"},       {u"5", u"AZ"},
    {u"6", u"AL"},     {u"7", u"AM"},     {u"8", u"AD"},     {u"9", u"AO"},       {u"10", u"AS"},
    {u"11", u"AR"},    {u"12", u"AU"},    {u"14", u"AT"},    {u"15", u"AI"},      {u"17", u"BH"},
    {u"18", u"BB"},    {u"19", u"BW"},    {u"20", u"BM"},    {u"21", u"BE"},      {u"22", u"BS"},
    {u"23", u"BD"},    {u"24", u"BZ"},    {u"25", u"BA"},    {u"26", u"BO"},      {u"27", u"MM"},
    {u"28", u"BJ"},    {u"29", u"BY"},    {u"30", u"SB"},    {u"31", u"UM"},      {u"32", u"BR"},
    {u"34", u"BT"},    {u"35", u"BG"},    {u"36", u"BV"},    {u"37", u"BN"},      {u"38", u"BI"},
    {u"39", u"CA"},    {u"40", u"KH"},    {u"41", u"TD"},    {u"42", u"LK"},      {u"43", u"CG"},
    {u"44", u"CD"},    {u"45", u"CN"},    {u"46", u"CL"},    {u"47", u"KY"},      {u"48", u"CC"},
    {u"49", u"CM"},    {u"50", u"KM"},    {u"51", u"CO"},    {u"52", u"MP"},      {u"54", u"CR"},
    {u"55", u"CF"},    {u"56", u"CU"},    {u"57", u"CV"},    {u"58", u"CK"},      {u"59", u"CY"},
    {u"61", u"DK"},    {u"62", u"DJ"},    {u"63", u"DM"},    {u"64", u"UM"},      {u"65", u"DO"},
    {u"66", u"EC"},    {u"67", u"EG"},    {u"68", u"IE"},    {u"69", u"GQ"},      {u"70", u"EE"},
    {u"71", u"ER"},    {u"72", u"SV"},    {u"73", u"ET"},    {u"75", u"CZ"},      {u"76", u"GF"},
    {u"77", u"FI"},    {u"78", u"FJ"},    {u"80", u"FM"},    {u"81", u"FO"},      {u"82", u"PF"},
    {u"83", u"UM"},    {u"84", u"FR"},    {u"85", u"TF"},    {u"86", u"GM"},      {u"87", u"GA"},
    {u"88", u"GE"},    {u"89", u"GH"},    {u"90", u"GI"},    {u"91", u"GD"},      {u"92", u"GG"},
    {u"93", u"GL"},    {u"94", u"DE"},    {u"96", u"GP"},    {u"97", u"GU"},      {u"98", u"GR"},
    {u"99", u"GT"},    {u"100", u"GN"},   {u"101", u"GY"},   {u"103", u"HT"},     {u"104", u"HK"},
    {u"105", u"HM"},   {u"106", u"HN"},   {u"107", u"UM"},   {u"108", u"HR"},     {u"109", u"HU"},
    {u"110", u"IS"},   {u"111", u"ID"},   {u"113", u"IN"},   {u"114", u"IO"},     {u"116", u"IR"},
    {u"117", u"IL"},   {u"118", u"IT"},   {u"119", u"CI"},   {u"121", u"IQ"},     {u"122", u"JP"},
    {u"123", u"JE"},   {u"124", u"JM"},   {u"126", u"JO"},   {u"127", u"UM"},     {u"129", u"KE"},
    {u"130", u"KG"},   {u"131", u"KP"},   {u"132", u"UM"},   {u"133", u"KI"},     {u"134", u"KR"},
    {u"135", u"CX"},   {u"136", u"KW"},   {u"137", u"KZ"},   {u"138", u"LA"},     {u"139", u"LB"},
    {u"140", u"LV"},   {u"141", u"LT"},   {u"142", u"LR"},   {u"143", u"SK"},     {u"144", u"UM"},
    {u"145", u"LI"},   {u"146", u"LS"},   {u"147", u"LU"},   {u"148", u"LY"},     {u"149", u"MG"},
    {u"150", u"MQ"},   {u"152", u"MD"},   {u"153", u"YT"},   {u"154", u"MN"},     {u"155", u"MS"},
    {u"156", u"MW"},   {u"157", u"ML"},   {u"158", u"MC"},   {u"159", u"MA"},     {u"160", u"MU"},
    {u"162", u"MR"},   {u"163", u"MT"},   {u"164", u"OM"},   {u"165", u"MV"},     {u"166", u"MX"},
    {u"167", u"MY"},   {u"168", u"MZ"},   {u"169", u"AN"},   {u"170", u"NC"},     {u"171", u"NU"},
    {u"172", u"NF"},   {u"173", u"NE"},   {u"174", u"VU"},   {u"175", u"NG"},     {u"176", u"NL"},
    {u"177", u"NO"},   {u"178", u"NP"},   {u"180", u"NR"},   {u"181", u"SR"},     {u"182", u"NI"},
    {u"183", u"NZ"},   {u"185", u"PY"},   {u"186", u"PN"},   {u"187", u"PE"},     {u"190", u"PK"},
    {u"191", u"PL"},   {u"192", u"PA"},   {u"193", u"PT"},   {u"194", u"PG"},     {u"195", u"PW"},
    {u"196", u"GW"},   {u"197", u"QA"},   {u"199", u"MH"},   {u"200", u"RO"},     {u"201", u"PH"},
    {u"202", u"PR"},   {u"203", u"RU"},   {u"204", u"RW"},   {u"205", u"SA"},     {u"206", u"PM"},
    {u"207", u"KN"},   {u"208", u"SC"},   {u"209", u"ZA"},   {u"210", u"SN"},     {u"211", u"SH"},
    {u"212", u"SI"},   {u"213", u"SL"},   {u"214", u"SM"},   {u"215", u"SG"},     {u"216", u"SO"},
    {u"217", u"ES"},   {u"218", u"LC"},   {u"219", u"SD"},   {u"220", u"SJ"},     {u"221", u"SE"},
    {u"222", u"SY"},   {u"223", u"CH"},   {u"224", u"AE"},   {u"225", u"TT"},     {u"227", u"TH"},
    {u"228", u"TJ"},   {u"229", u"TC"},   {u"230", u"TK"},   {u"231", u"TO"},     {u"232", u"TG"},
    {u"233", u"ST"},   {u"234", u"TN"},   {u"235", u"TR"},   {u"236", u"TV"},     {u"237", u"TW"},
    {u"238", u"TM"},   {u"239", u"TZ"},   {u"240", u"UG"},   {u"241", u"UA"},     {u"242", u"GB"},
    {u"244", u"US"},   {u"245", u"BF"},   {u"246", u"UY"},   {u"247", u"UZ"},     {u"248", u"VC"},
    {u"249", u"VE"},   {u"250", u"VG"},   {u"251", u"VN"},   {u"252", u"VI"},     {u"253", u"VA"},
    {u"254", u"NA"},   {u"256", u"WF"},   {u"258", u"UM"},   {u"259", u"WS"},     {u"260", u"SZ"},
    {u"261", u"YE"},   {u"263", u"ZM"},   {u"264", u"ZW"},   {u"269", u"YU"},     {u"15126", u"IM"},
    {u"19618", u"MK"}, {u"21242", u"UM"}, {u"31477", u"GS"}, {u"7299303", u"TP"},
}};

} // namespace

// The span views static storage, and each number and code views a string literal, so every view
// stays valid for the whole process.
std::span<const Nation> NationTable() noexcept { return kNations; }

// Scans all 244 entries in order and compares the UTF-16 units exactly, so "us" finds nothing
// while "US" gives "244". For "UM", which nine entries share, the scan meets "31" first and
// returns it. An empty territory finds nothing, because every code in the table has two units.
std::optional<std::u16string_view> NationOfCountry(std::u16string_view territory) noexcept {
    for (const Nation& nation : kNations) {
        if (nation.country == territory) {
            return nation.number; // the first is the lowest: the table runs by number
        }
    }
    // Reached only when no entry's code equals territory.
    return std::nullopt;
}

} // namespace Halden::Qm::System::Host
