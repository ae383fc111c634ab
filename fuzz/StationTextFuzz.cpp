// Feeds arbitrary text to the station-and-program line. Reading any line ends
// with fields no longer than the line; a line composed from three values reads
// back to them whenever they could travel (no value begins with a space or
// holds a key text).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "translator/StationTextFormat.h"

namespace {

namespace Format = Halden::Qm::Standard::StationText;
using Halden::Qm::Standard::StationProgram;
using Halden::Qm::System::String;

// Units the byte alphabet cannot spell on its own: both halves of surrogate
// pairs (also unpaired), NUL, non-characters and wide spaces.
constexpr std::array<char16_t, 16> kSpecialUnits{0x0000, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF,
                                                 0xFFFE, 0xFEFF, 0x3000, 0x00A0, 0x2028, 0x0085,
                                                 0xFF02, 0xFF0C, 0x201C, 0x30FC};

// Bytes below 0xF0 stand for themselves (so seeds are plain text); the top
// sixteen for the special units.
std::u16string decode(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    text.reserve(size);
    for (std::size_t at = 0; at < size; ++at) {
        text.push_back(data[at] >= 0xF0 ? kSpecialUnits[data[at] - 0xF0] : char16_t(data[at]));
    }
    return text;
}

bool travels(std::u16string_view value) {
    if (!value.empty() && value.front() == u' ') {
        return false;
    }
    for (const std::u16string_view key :
         {Format::kStationNameKey, Format::kStationNumberKey, Format::kProgramTitleKey}) {
        if (value.find(key) != std::u16string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string line = decode(data, size);

    std::size_t total = 0;
    for (const std::u16string& field : Format::SplitFields(line)) {
        total += field.size();
    }
    StationProgram read;
    Format::Parse(line, read);
    if (total > line.size() || read.StationName.View().size() > line.size() ||
        read.StationNumber.View().size() > line.size() || read.ProgramTitle.View().size() > line.size()) {
        std::abort();
    }

    // The same input as three values, split at raw newline bytes.
    std::vector<std::u16string> values(3);
    std::size_t value = 0;
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] == '\n' && value < 2) {
            ++value;
        } else {
            values[value].push_back(line[at]);
        }
    }
    const StationProgram written{String(values[0]), String(values[1]), String(values[2])};
    const String composed = Format::Compose(written);
    // Each unit at most doubled, the keys and at most six quotes and two commas added.
    if (composed.View().size() > 2 * size + 39 + 8) {
        std::abort();
    }
    if (travels(values[0]) && travels(values[1]) && travels(values[2])) {
        StationProgram back{String(u"-"), String(u"-"), String(u"-")};
        Format::Parse(composed.View(), back);
        if (back.StationName.View() != values[0] || back.StationNumber.View() != values[1] ||
            back.ProgramTitle.View() != values[2]) {
            std::abort();
        }
    }
    return 0;
}
