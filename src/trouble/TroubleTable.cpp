/*
 * Maps a context number and a trouble code to four string ids (caption, message, severity, UI
 * type) plus a flag for the detailed message. Each entry keeps one base id and a layout, and
 * textsOf derives the four ids by adding 0 to 3 (or 4) to the base in the order its layout names.
 * LookupTroubleTexts searches the table of the given context first, then the common table, and
 * otherwise returns the fallback entry's texts. All tables are constexpr and nothing here changes
 * at run time, so lookups share no mutable state.
 */
#include "trouble/TroubleTable.h"

#include <span>

namespace Halden::Qm::Standard {

namespace {

// Which of the four ids from an entry's base holds which text.
enum class Layout : std::uint8_t {
    // Traced for code 100 in the common table, base 10108: caption 10108, severity 10109, UI type
    // 10110, message 10111.
    A,            // caption, severity, UI type, message
    B,            // caption, message, severity, UI type
    C,            // message, caption, UI type, severity
    D,            // severity, UI type, message, caption
    // Base plus 3 is skipped and the message takes base plus 4: code 104, base 10316, gives
    // caption 10316, severity 10317, UI type 10318 and message 10320.
    SplitMessage, // caption, severity, UI type, (unused), message
};

// One row of a table: the code it answers, the first of its string ids, how the ids after it are
// ordered, and the detailed flag, which textsOf copies through unchanged.
struct TroubleEntry {
    // find returns the first row with this code, so within one table only the first row for a code
    // is ever used.
    std::int32_t code;
    // Bases may repeat: codes 226 and 228 here, and several codes in the context tables, all use
    // 10300, so they resolve to the same four ids.
    std::uint32_t base;
    Layout layout;
    bool detailed;
};

// Entries for any context: code, base id, layout, detailed message.
constexpr TroubleEntry kCommonEntries[] = {
    {0, 10008, Layout::B, true},
    {1, 10012, Layout::B, true},
    {100, 10108, Layout::A, false},
    {101, 10112, Layout::A, false},
    {102, 10148, Layout::A, false},
    {103, 10312, Layout::A, false},
    {104, 10316, Layout::SplitMessage, false},
    {125, 10104, Layout::A, false},
    {150, 10140, Layout::A, false},
    {151, 10128, Layout::A, false},
    {152, 10120, Layout::A, false},
    {153, 10244, Layout::A, false},
    {154, 10228, Layout::A, false},
    {155, 10156, Layout::A, false},
    {160, 10236, Layout::A, false},
    {161, 10240, Layout::A, false},
    {162, 10248, Layout::A, false},
    {163, 10224, Layout::A, false},
    {164, 10160, Layout::A, false},
    {175, 10144, Layout::A, false},
    {176, 10132, Layout::A, false},
    {177, 10124, Layout::A, false},
    {178, 10136, Layout::A, false},
    {179, 10232, Layout::A, false},
    {180, 10152, Layout::A, false},
    {181, 10260, Layout::A, false},
    {225, 10308, Layout::A, false},
    {226, 10300, Layout::A, false},
    {228, 10300, Layout::A, false},
    {250, 10321, Layout::A, false},
    {303, 10100, Layout::A, false},
    {400, 10200, Layout::A, false},
    {401, 10204, Layout::A, false},
    {403, 10208, Layout::A, false},
    {404, 10220, Layout::A, false},
    {405, 10212, Layout::A, false},
    {406, 10216, Layout::A, false},
    {407, 10304, Layout::A, false},
    {501, 10256, Layout::A, false},
    {800, 10116, Layout::A, false},
    {1000, 10252, Layout::A, false},
    {1300, 10329, Layout::A, false},
};

// Entries of one context, looked up before the common ones.
constexpr TroubleEntry kContext3Entries[] = {
    {700, 13032, Layout::A, false},  {701, 13036, Layout::A, false},  {702, 13108, Layout::A, false},
    {703, 13112, Layout::A, false},  {704, 13116, Layout::A, false},  {705, 13120, Layout::A, false},
    {706, 13124, Layout::A, false},  {707, 10300, Layout::A, false},  {708, 13184, Layout::A, false},
    {725, 13132, Layout::A, false},  {726, 13140, Layout::A, false},  {727, 13156, Layout::A, false},
    {729, 13176, Layout::A, false},  {730, 13188, Layout::A, false},  {2000, 13008, Layout::A, false},
    {2001, 13012, Layout::A, false}, {2002, 13016, Layout::A, false}, {2003, 13004, Layout::A, false},
    {2004, 13020, Layout::A, false}, {2005, 13024, Layout::A, false}, {2006, 13028, Layout::A, false},
    {2008, 13200, Layout::A, false}, {2009, 13196, Layout::A, false}, {2012, 13212, Layout::A, false},
    {2035, 10300, Layout::A, false}, {2036, 10300, Layout::A, false}, {2037, 13400, Layout::A, false},
    {2038, 13404, Layout::A, false}, {2039, 13408, Layout::A, false}, {2040, 13412, Layout::A, false},
    {2041, 13416, Layout::A, false}, {2050, 13148, Layout::A, false}, {2051, 13168, Layout::A, false},
    {2052, 13164, Layout::A, false}, {2053, 13204, Layout::A, false}, {2075, 13136, Layout::A, false},
    {2076, 13144, Layout::A, false}, {2077, 13160, Layout::A, false}, {2078, 13152, Layout::A, false},
    {2079, 13172, Layout::A, false}, {2081, 13128, Layout::A, false}, {2082, 13180, Layout::A, false},
    {2083, 13192, Layout::A, false}, {2084, 13208, Layout::A, false}, {2085, 13216, Layout::A, false},
    {2095, 13220, Layout::A, false},
};

// A context's row overrides the common row for the same code, and one code can mean different
// texts in different contexts: code 200 has base 14080 here but 15100 in context 5, while 208
// shares base 10325 across contexts 4, 5 and 6.
constexpr TroubleEntry kContext4Entries[] = {
    {200, 14080, Layout::A, false},  {201, 14076, Layout::A, false},  {204, 14104, Layout::A, false},
    {208, 10325, Layout::A, false},  {260, 14116, Layout::A, false},  {402, 14088, Layout::A, false},
    {550, 14096, Layout::A, false},  {551, 14100, Layout::A, false},  {751, 14108, Layout::A, false},
    {903, 14146, Layout::A, false},  {2100, 14084, Layout::A, false}, {2101, 14092, Layout::A, false},
    {2125, 10300, Layout::A, false}, {2126, 14112, Layout::A, false}, {2127, 14120, Layout::A, false},
    {2128, 14130, Layout::A, false}, {2129, 14134, Layout::A, false}, {2130, 14138, Layout::A, false},
    {2131, 14142, Layout::A, false}, {2132, 14150, Layout::A, false}, {2133, 31003, Layout::A, false},
};

constexpr TroubleEntry kContext5Entries[] = {
    {200, 15100, Layout::A, false},  {201, 15096, Layout::A, false},  {205, 15104, Layout::A, false},
    {208, 10325, Layout::A, false},  {225, 15124, Layout::A, false},  {280, 15112, Layout::A, false},
    {281, 15116, Layout::A, false},  {282, 15120, Layout::A, false},  {302, 15108, Layout::A, false},
    {2600, 15128, Layout::A, false}, {2601, 15132, Layout::A, false}, {2602, 15136, Layout::A, false},
    {2603, 15140, Layout::A, false}, {2604, 15144, Layout::A, false}, {2605, 15152, Layout::A, false},
    {2606, 15156, Layout::A, false}, {2607, 15162, Layout::A, false}, {2608, 15166, Layout::A, false},
    {2609, 15170, Layout::A, false},
};

constexpr TroubleEntry kContext6Entries[] = {
    {200, 16016, Layout::A, false},  {201, 16012, Layout::A, false},  {208, 10325, Layout::A, false},
    {251, 16060, Layout::A, false},  {254, 16020, Layout::A, false},  {255, 16028, Layout::A, false},
    {256, 16024, Layout::A, false},  {2200, 16032, Layout::A, false}, {2201, 16036, Layout::A, false},
    {2202, 16040, Layout::A, false}, {2203, 16044, Layout::A, false}, {2204, 16048, Layout::A, false},
    {2205, 16052, Layout::A, false}, {2206, 16056, Layout::A, false}, {2207, 16064, Layout::C, false},
    {2208, 16068, Layout::C, false}, {2209, 16072, Layout::C, false}, {2210, 16076, Layout::C, false},
};

// Every row of this context uses layout C, so the message id is the base itself: code 2500 gives
// message 17001 and caption 17002.
constexpr TroubleEntry kContext7Entries[] = {
    {2500, 17001, Layout::C, false}, {2501, 17005, Layout::C, false}, {2502, 17009, Layout::C, false},
    {2503, 17013, Layout::C, false}, {2504, 17017, Layout::C, false}, {2505, 17021, Layout::C, false},
    {2506, 17025, Layout::C, false}, {2507, 17029, Layout::C, false}, {2508, 17033, Layout::C, false},
    {2509, 17037, Layout::C, false}, {2510, 17041, Layout::C, false},
};

constexpr TroubleEntry kContext8Entries[] = {
    {206, 18060, Layout::A, false},  {257, 18056, Layout::A, false},  {1101, 18076, Layout::A, false},
    {2300, 18068, Layout::A, false}, {2301, 18072, Layout::A, false}, {2302, 18064, Layout::A, false},
};

constexpr TroubleEntry kContext9Entries[] = {
    {202, 19120, Layout::A, false},  {203, 19116, Layout::A, false},  {500, 19108, Layout::A, false},
    {2400, 19124, Layout::A, false}, {2401, 19128, Layout::A, false}, {2402, 19132, Layout::A, false},
    {2403, 19088, Layout::A, false}, {2404, 19092, Layout::A, false}, {2405, 19096, Layout::A, false},
    {2406, 19100, Layout::A, false}, {2407, 19076, Layout::A, false}, {2450, 19084, Layout::A, false},
    {2451, 19080, Layout::A, false}, {2452, 19104, Layout::A, false}, {2453, 19136, Layout::A, false},
    {2454, 19140, Layout::A, false}, {2455, 19144, Layout::A, false}, {2456, 19148, Layout::A, false},
};

constexpr TroubleEntry kContext11Entries[] = {
    {600, 21064, Layout::A, false}, {602, 21076, Layout::A, false}, {603, 21068, Layout::A, false},
    {604, 21084, Layout::A, false}, {605, 21060, Layout::A, false}, {606, 21036, Layout::A, false},
    {607, 21072, Layout::A, false}, {650, 21044, Layout::A, false}, {651, 21092, Layout::A, false},
    {652, 21040, Layout::A, false}, {653, 21088, Layout::A, false}, {654, 21048, Layout::A, false},
    {655, 21056, Layout::A, false}, {656, 21052, Layout::A, false}, {657, 21080, Layout::A, false},
};

// Code 2036 here resolves to the same ids as 2036 in context 3, since both use base 10300.
constexpr TroubleEntry kContext13Entries[] = {
    {203, 23004, Layout::A, false},
    {2036, 10300, Layout::A, false},
    {2801, 10300, Layout::A, false},
};

constexpr TroubleEntry kContext14Entries[] = {
    {200, 24005, Layout::A, false},  {201, 24001, Layout::A, false},  {3000, 24009, Layout::A, false},
    {3001, 24013, Layout::A, false}, {3002, 24017, Layout::A, false}, {3003, 24021, Layout::A, false},
    {3004, 24025, Layout::A, false}, {3005, 24029, Layout::A, false}, {3006, 24033, Layout::A, false},
    {3007, 24037, Layout::A, false}, {3008, 24041, Layout::A, false}, {3009, 24045, Layout::A, false},
    {3010, 24049, Layout::A, false}, {3011, 24053, Layout::A, false}, {3012, 24057, Layout::A, false},
    {3013, 24061, Layout::A, false}, {3014, 24065, Layout::A, false}, {3015, 24069, Layout::A, false},
};

// Layouts A and D are mixed here; with D, code 901 at base 25170 gives severity 25170, UI type
// 25171, message 25172 and caption 25173.
constexpr TroubleEntry kContext15Entries[] = {
    {901, 25170, Layout::D, false},  {1200, 25220, Layout::D, false}, {2128, 25210, Layout::D, false},
    {2900, 25001, Layout::A, false}, {2901, 25010, Layout::A, false}, {2902, 25020, Layout::A, false},
    {2903, 25030, Layout::A, false}, {2904, 25040, Layout::A, false}, {2905, 25050, Layout::A, false},
    {2906, 25060, Layout::A, false}, {2907, 25070, Layout::A, false}, {2908, 25180, Layout::D, false},
    {2909, 25190, Layout::D, false}, {2910, 25200, Layout::D, false}, {2950, 25080, Layout::A, false},
    {2951, 25090, Layout::A, false}, {2952, 25100, Layout::A, false}, {2953, 25110, Layout::A, false},
    {2954, 25120, Layout::A, false}, {2955, 25130, Layout::A, false}, {2956, 25140, Layout::A, false},
    {2957, 25150, Layout::A, false}, {2958, 25160, Layout::A, false}, {2959, 25230, Layout::D, false},
};

// Ties a context number to its table; the span views a constexpr array with static storage
// duration.
struct ContextEntries {
    std::int32_t context;
    std::span<const TroubleEntry> entries;
};

// Context numbers are distinct, so at most one group matches; a context with no group here, such
// as 10 or 12, goes straight to the common table.
constexpr ContextEntries kContexts[] = {
    {3, kContext3Entries},   {4, kContext4Entries},   {5, kContext5Entries},   {6, kContext6Entries},
    {7, kContext7Entries},   {8, kContext8Entries},   {9, kContext9Entries},   {11, kContext11Entries},
    {13, kContext13Entries}, {14, kContext14Entries}, {15, kContext15Entries},
};

// Used when neither table has the code; its code field is never compared. Layout B gives caption
// 10004, message 10005, severity 10006, UI type 10007, with detailed set.
constexpr TroubleEntry kFallback{0, 10004, Layout::B, true};

// Pure arithmetic on the entry; each case returns the ids in TroubleTexts order (caption, message,
// severity, UI type), so the offsets in each return are read by position.
constexpr TroubleTexts textsOf(const TroubleEntry& entry) noexcept {
    const std::uint32_t b = entry.base;
    switch (entry.layout) {
    case Layout::A:
        return {b, b + 3, b + 1, b + 2, entry.detailed};
    case Layout::B:
        return {b, b + 1, b + 2, b + 3, entry.detailed};
    case Layout::C:
        return {b + 1, b, b + 3, b + 2, entry.detailed};
    case Layout::D:
        return {b + 3, b + 2, b, b + 1, entry.detailed};
    case Layout::SplitMessage:
        return {b, b + 4, b + 1, b + 2, entry.detailed};
    }
    // Reached only if the layout holds a value outside its enumerators; the ids then follow the B
    // order.
    return {b, b + 1, b + 2, b + 3, entry.detailed};
}

// Linear scan in table order returning a pointer into the constexpr table, or nullptr when no row
// matches, including for an empty span.
const TroubleEntry* find(std::span<const TroubleEntry> entries, std::int32_t code) noexcept {
    for (const auto& entry : entries) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

// Context 5, code 225 finds base 15124 in its own table (caption 15124, message 15127) rather than
// the common 10308; context 5, code 100 misses its table and takes the common row at 10108; a code
// in neither, such as 9999, gives the fallback.
TroubleTexts LookupTroubleTexts(std::int32_t context, std::int32_t code) noexcept {
    for (const auto& group : kContexts) {
        if (group.context == context) {
            if (const TroubleEntry* entry = find(group.entries, code)) {
                return textsOf(*entry);
            }
            // Once the context's group is found and misses, no other group is searched, because no
            // other group can have the same context.
            break;
        }
    }
    // Also the only table lookup for contexts without a group.
    if (const TroubleEntry* entry = find(kCommonEntries, code)) {
        return textsOf(*entry);
    }
    return textsOf(kFallback);
}

} // namespace Halden::Qm::Standard
