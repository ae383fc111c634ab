/*
 * Names media formats and codecs by numeric code, and turns label codes into resource texts. The
 * two name tables are sorted by code, which a compile-time check enforces, and nameOf finds a code
 * by binary search, returning an empty text for a code not listed. Label texts come from the
 * string resources; the program-guide label alone depends on a configured feature.
 */
#include "translator/StandardExpressionTranslator2.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "frame/LoadResourceString.h"
#include "translator/ConfigurationQueries.h"
#include "translator/LabelTable.h"

namespace Halden::Qm::Standard {

namespace {

// A code and its fixed name. Codes group by kind: 0x000 and 0x001 special,
// 0x1xx audio, 0x2xx still image, 0x3xx video. The codes travel between the
// suite's programs, so each keeps its name for good.
struct NamedCode {
    // Codes are unique within a table, but names may repeat, as 0x115 to 0x117 in kCodecs show.
    int code;
    std::u16string_view name;
};

// 0x202 has no name, like every code not listed.
constexpr NamedCode kMediaFormats[] = {
    {0x000, u"Unknown"},
    {0x001, u"Undefined"},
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

constexpr NamedCode kCodecs[] = {
    {0x000, u"Unknown"},
    {0x001, u"Undefined"},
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
    {0x200, u"RGB"},
    {0x201, u"JPEG"},
    {0x202, u"CLUT"},
    {0x203, u"YUV420"},
    {0x204, u"Gray Scale"},
    {0x205, u"YCbCr"},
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

constexpr bool risingCodes(std::span<const NamedCode> table) {
    // Using >= rather than > makes a duplicate code fail the check as well as a falling one, so
    // lower_bound always searches a strictly rising table.
    return std::adjacent_find(table.begin(), table.end(), [](const NamedCode& a, const NamedCode& b) {
               return a.code >= b.code;
           }) == table.end();
}
static_assert(risingCodes(kMediaFormats) && risingCodes(kCodecs), "tables are searched by halving");

System::String nameOf(std::span<const NamedCode> table, int code) {
    const auto found = std::lower_bound(table.begin(), table.end(), code,
                                        [](const NamedCode& entry, int c) { return entry.code < c; });
    // lower_bound stops at the first entry not below code, and the equality test rejects a gap:
    // 0x202 in kMediaFormats lands on 0x203 and gives an empty text. Codes above the last entry
    // end at table.end().
    if (found == table.end() || found->code != code) {
        return System::String();
    }
    return System::String(found->name);
}

} // namespace

System::String StandardExpressionTranslator2::GetLabelExpression(const int& code) {
    if (code == Labels::kProgramGuideCode) {
        // The feature is looked up on every call; when no configuration object can be had it
        // counts as off and the plain program-guide id is used.
        const bool iepg = Translator::IsFeatureEnabled(u"iEPG");
        return loadResourceString(iepg ? Labels::kIepgProgramGuideId : Labels::kProgramGuideId);
    }
    const unsigned int id = Labels::LabelResourceId(code);
    // LabelResourceId's 0 means no label and yields an empty text without a load.
    return id == 0 ? System::String() : loadResourceString(id);
}

System::String StandardExpressionTranslator2::GetMediaFormatName(const int& code) {
    return nameOf(kMediaFormats, code);
}

// A code may mean different things in the two tables: 0x202 has no media format name but names
// CLUT as a codec.
System::String StandardExpressionTranslator2::GetCodecName(const int& code) { return nameOf(kCodecs, code); }

} // namespace Halden::Qm::Standard
