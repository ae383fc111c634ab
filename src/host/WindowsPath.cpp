/*
 * Parses a Windows drive path into a DrivePath checked against Windows naming rules, and turns a
 * DrivePath back into a relative host path or Windows text. ParseDrivePath splits the text at
 * either separator and resolves "." and ".." lexically. It sends each remaining name through
 * nameOf, which trims trailing dots and spaces and refuses device names, forbidden characters,
 * unpaired surrogates and names over kMaxNameBytes in UTF-8. Names are stored as UTF-8, so
 * WindowsText decodes them back to UTF-16 on the premise that they came from utf8Of.
 */
#include "host/WindowsPath.h"

#include <array>

#include "host/Utf8Append.h"

namespace Halden::Qm::System::Host {

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Only ASCII letters change case; any other unit, such as 'é', passes through unchanged.
char16_t upperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c; }

bool isForbiddenInName(char16_t c) {
    // Refuses control characters below 0x20 (NUL included) and the seven characters Windows
    // reserves in names.
    return c < 0x20 || std::u16string_view(u"<>:\"|?*").find(c) != std::u16string_view::npos;
}

// Windows opens the device, not a file, for these names in any folder, with or
// without an extension and trailing spaces.
bool isDosDeviceName(std::u16string_view name) {
    // Only the part before the first dot counts: "lpt1.txt" and "con.tar.gz" test "lpt1" and
    // "con".
    const auto dot = name.find(u'.');
    std::u16string_view base = name.substr(0, dot);
    // Spaces before the extension are dropped too, so "CON .txt" still names the console device.
    while (!base.empty() && base.back() == u' ') {
        base.remove_suffix(1);
    }
    std::u16string upper;
    for (const char16_t c : base) {
        upper += upperAscii(c);
    }
    constexpr std::array<std::u16string_view, 6> kPlain{u"CON", u"PRN",    u"AUX",
                                                        u"NUL", u"CONIN$", u"CONOUT$"};
    for (const auto device : kPlain) {
        if (upper == device) {
            return true;
        }
    }
    // Matches COM1 to COM9 and LPT1 to LPT9; "COM0" and "COM10" are ordinary names.
    return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
           upper[3] >= u'1' && upper[3] <= u'9';
}

// The UTF-8 form of a name; nothing when it holds an unpaired surrogate.
std::optional<std::string> utf8Of(std::u16string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        // A high surrogate must be followed by a low one, and the pair combines: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// One name as the drive keeps it; nothing when Windows would refuse it.
std::optional<std::string> nameOf(std::u16string_view name) {
    // Windows drops trailing dots and spaces, so "a. ." becomes "a", while "..." becomes empty and
    // is refused.
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) {
        name.remove_suffix(1);
    }
    // The device check runs on the trimmed name, so "nul." is refused like "nul".
    if (name.empty() || isDosDeviceName(name)) {
        return std::nullopt;
    }
    for (const char16_t c : name) {
        if (isForbiddenInName(c)) {
            return std::nullopt;
        }
    }
    auto utf8 = utf8Of(name);
    // The limit is on UTF-8 bytes, so 255 ASCII characters pass but 128 two-byte characters (256
    // bytes) do not.
    if (!utf8 || utf8->size() > kMaxNameBytes) {
        return std::nullopt;
    }
    return utf8;
}

} // namespace

std::optional<DrivePath> ParseDrivePath(std::u16string_view path) {
    // Only "X:\..." names a place on a drive; every other form is relative,
    // UNC or a device path.
    if (path.size() < 3 || path.size() > kMaxWindowsPath || !isAsciiLetter(path[0]) || path[1] != u':' ||
        !isSeparator(path[2])) {
        return std::nullopt;
    }
    DrivePath result;
    // The letter is stored upper-case, so "c:\a" and "C:\a" parse to equal paths.
    result.letter = upperAscii(path[0]);
    std::size_t start = 3;
    // Runs while start <= size so the empty segment after a trailing separator is visited and
    // skipped. For example, "C:\a\" visits "a" then "" and yields {"a"}, and "C:\" yields the
    // root.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) {
            ++end;
        }
        const std::u16string_view segment = path.substr(start, end - start);
        // ".." is caught before nameOf, which would trim it to empty and refuse it. At the root it
        // does nothing, so "C:\..\a" gives {"a"}.
        if (segment == u"..") {
            if (!result.names.empty()) {
                result.names.pop_back();
            }
        } else if (!segment.empty() && segment != u".") {
            auto name = nameOf(segment);
            if (!name) {
                return std::nullopt;
            }
            result.names.push_back(std::move(*name));
        }
        start = end + 1;
    }
    return result;
}

// Names hold no separator and no "..", so the joined path stays below whatever directory it is
// later joined to.
std::filesystem::path RelativeHostPath(const DrivePath& path) {
    std::filesystem::path relative;
    for (const auto& name : path.names) {
        relative /= name;
    }
    return relative;
}

std::u16string WindowsText(const DrivePath& path) {
    // Starts from "X:\", so the root keeps its trailing separator and later names are joined with
    // '\'.
    std::u16string text{path.letter, u':', u'\\'};
    for (std::size_t i = 0; i < path.names.size(); ++i) {
        if (i != 0) {
            text += u'\\';
        }
        // Names were UTF-8 made from UTF-16 here, so they decode without checks.
        const std::string& name = path.names[i];
        for (std::size_t at = 0; at < name.size();) {
            const auto lead = static_cast<unsigned char>(name[at]);
            // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0
            // three, otherwise four.
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t c = length == 1   ? lead
                         : length == 2 ? (lead & 0x1FU)
                         : length == 3 ? (lead & 0x0FU)
                                       : (lead & 0x07U);
            // The at + k bound stops at the end of the name even if a sequence is cut short.
            for (std::size_t k = 1; k < length && at + k < name.size(); ++k) {
                c = (c << 6) | (static_cast<unsigned char>(name[at + k]) & 0x3FU);
            }
            // Code points above 0xFFFF go back to a surrogate pair; for example, 0x1F600 gives
            // D83D DE00.
            if (c >= 0x10000) {
                text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                text += static_cast<char16_t>(c);
            }
            at += length;
        }
    }
    return text;
}

} // namespace Halden::Qm::System::Host
