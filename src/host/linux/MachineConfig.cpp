#include "host/MachineConfig.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "host/DriveNames.h"
#include "host/HostError.h"
#include "host/Utf8Append.h"

namespace Halden::Qm::System::Host {

namespace {

enum class Kind { Bool, Integer, String };

struct SchemaEntry {
    std::string_view key; // dotted; "*" matches one segment
    Kind kind;
    // The range an integer must lie in: a value the library cannot use is an
    // error of the file, not a silent "no" later.
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    // For a string: what it must be, or null when the value is one.
    const char* (*check)(std::string_view value) = nullptr;
};

constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

const char* checkHostDirectory(std::string_view value) {
    return (value.starts_with('/') && value.find('\0') == std::string_view::npos) ? nullptr
                                                                                  : "an absolute host path";
}

const char* checkDriveType(std::string_view value) {
    return DriveTypeNamed(value) ? nullptr : "one of fixed, removable, remote, cdrom, ramdisk, absent";
}

const char* checkStorageBus(std::string_view value) {
    return StorageBusNamed(value) != nullptr
               ? nullptr
               : "one of usb, 1394, sata, nvme, ata, atapi, scsi, sas, iscsi, fibre, ssa, raid, sd, mmc, "
                 "virtual, file-backed-virtual, spaces, unknown";
}

// 1 to 31 UTF-16 units without control characters.
const char* checkFileSystemName(std::string_view value) {
    std::size_t units = 0;
    for (const char c : value) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return "a name of 1 to 31 characters without control characters";
        }
        units += (byte & 0xC0U) == 0x80 ? 0 : byte >= 0xF0 ? 2 : 1;
    }
    return (units >= 1 && units <= kMaxFileSystemName)
               ? nullptr
               : "a name of 1 to 31 characters without control characters";
}

// Every key the library reads. Documented in docs/machine-toml.md; keep both in step.
constexpr std::array kSchema{
    SchemaEntry{"token.elevated", Kind::Bool},
    SchemaEntry{"account.administrator", Kind::Bool},
    SchemaEntry{"account.domain_admin", Kind::Bool},
    SchemaEntry{"os.platform", Kind::Integer, 0, kUint32Max},
    SchemaEntry{"os.major", Kind::Integer, 0, kUint32Max},
    SchemaEntry{"os.minor", Kind::Integer, 0, kUint32Max},
    SchemaEntry{"os.build", Kind::Integer, 0, kUint32Max},
    SchemaEntry{"machine.model", Kind::String},
    SchemaEntry{"power.password_on_resume", Kind::Bool},
    SchemaEntry{"user32.ShutdownBlockReasonCreate", Kind::Bool},
    SchemaEntry{"user32.ShutdownBlockReasonDestroy", Kind::Bool},
    SchemaEntry{"user32.RegisterPowerSettingNotification", Kind::Bool},
    SchemaEntry{"user32.UnregisterPowerSettingNotification", Kind::Bool},
    // [drives.x], x a drive letter (checked in validate).
    SchemaEntry{"drives.*.path", Kind::String, 0, 0, checkHostDirectory},
    SchemaEntry{"drives.*.type", Kind::String, 0, 0, checkDriveType},
    SchemaEntry{"drives.*.bus", Kind::String, 0, 0, checkStorageBus},
    SchemaEntry{"drives.*.filesystem", Kind::String, 0, 0, checkFileSystemName},
    SchemaEntry{"drives.*.free_bytes", Kind::Integer, 0, kInt64Max},
};

bool matches(std::string_view pattern, std::string_view key) {
    while (true) {
        const auto pDot = pattern.find('.');
        const auto kDot = key.find('.');
        const auto pSeg = pattern.substr(0, pDot);
        const auto kSeg = key.substr(0, kDot);
        if (pSeg != "*" && pSeg != kSeg) {
            return false;
        }
        if (pDot == std::string_view::npos || kDot == std::string_view::npos) {
            return pDot == kDot;
        }
        pattern.remove_prefix(pDot + 1);
        key.remove_prefix(kDot + 1);
    }
}

const SchemaEntry* findSchema(std::string_view key) {
    for (const auto& entry : kSchema) {
        if (matches(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

// Whether key names a table that holds schema keys ("os" for "os.major").
bool isSchemaTable(std::string_view key) {
    const auto depth = static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) + 1;
    for (const auto& entry : kSchema) {
        // The entry's first depth segments, when it has more than that.
        std::size_t end = std::string_view::npos;
        for (std::size_t i = 0; i < depth; ++i) {
            end = entry.key.find('.', i == 0 ? 0 : end + 1);
            if (end == std::string_view::npos) {
                break;
            }
        }
        if (end != std::string_view::npos && matches(entry.key.substr(0, end), key)) {
            return true;
        }
    }
    return false;
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Bool:
        return "a boolean";
    case Kind::Integer:
        return "an integer";
    case Kind::String:
        return "a string";
    }
    return "?";
}

bool hasKind(const toml::node& node, Kind kind) {
    switch (kind) {
    case Kind::Bool:
        return node.is_boolean();
    case Kind::Integer:
        return node.is_integer();
    case Kind::String:
        return node.is_string();
    }
    return false;
}

[[noreturn]] void failAt(const std::filesystem::path& file, std::uint64_t line, const std::string& what) {
    throw HostError(HostErrorKind::Corrupt, file.string() + ":" + std::to_string(line) + ": " + what);
}

// toml++ 3.3 (Debian 12) reaches __builtin_unreachable when it asks whether
// one of these code points is white space, which it does outside strings, in
// the look-ahead past a number and after a backslash in a multi-line string.
// It parses a copy in which each is replaced with a stand-in of the
// supplementary private use area, which it classifies safely; both are plain
// non-space characters to TOML, so the document means the same, and strings
// and messages get the originals back. A text that holds a stand-in itself
// (or its escape) is refused, so every stand-in that comes back is one of ours.
struct CodePointBlock {
    char32_t first;
    char32_t last;
};
constexpr std::array kUnsafeBlocks{CodePointBlock{0xA1, 0x499}, CodePointBlock{0x2C5E, 0x2FFF},
                                   CodePointBlock{0x3001, 0x3057}, CodePointBlock{0xFB26, 0xFEFE}};
constexpr char32_t kStandInBase = 0xF0000;

char32_t standInFor(char32_t c) {
    char32_t offset = 0;
    for (const auto& block : kUnsafeBlocks) {
        if (c >= block.first && c <= block.last) {
            return kStandInBase + offset + (c - block.first);
        }
        offset += block.last - block.first + 1;
    }
    return c;
}

// The unsafe code point a stand-in replaced; others stay.
char32_t originalOf(char32_t c) {
    if (c < kStandInBase) {
        return c;
    }
    char32_t index = c - kStandInBase;
    for (const auto& block : kUnsafeBlocks) {
        if (index <= block.last - block.first) {
            return block.first + index;
        }
        index -= block.last - block.first + 1;
    }
    return c;
}

bool isStandIn(char32_t c) { return originalOf(c) != c; }

std::uint8_t byteAt(std::string_view text, std::size_t at) {
    return at < text.size() ? static_cast<std::uint8_t>(text[at]) : 0;
}

bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at at (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0; its code point in c.
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& c) {
    const std::uint8_t lead = byteAt(text, at);
    const std::uint8_t second = byteAt(text, at + 1);
    std::size_t length = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF && (lead != 0xE0 || second >= 0xA0) &&
               (lead != 0xED || second < 0xA0)) {
        length = 3;
        c = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4 && (lead != 0xF0 || second >= 0x90) &&
               (lead != 0xF4 || second < 0x90)) {
        length = 4;
        c = lead & 0x07U;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byteAt(text, at + i);
        if (!isContinuation(next)) {
            return 0;
        }
        c = (c << 6) | (next & 0x3FU);
    }
    return length;
}

std::string codePointName(char32_t c) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string hex;
    for (; c != 0 || hex.size() < 4; c >>= 4) {
        hex.insert(hex.begin(), kDigits[c & 0xFU]);
    }
    return "U+" + hex;
}

// The code point of an escape \UXXXXXXXX at at, or 0.
char32_t longEscapeAt(std::string_view text, std::size_t at) {
    constexpr std::size_t kDigits = 8;
    if (text.substr(at, 2) != "\\U" || text.size() - at < 2 + kDigits) {
        return 0;
    }
    char32_t c = 0;
    for (const char digit : text.substr(at + 2, kDigits)) {
        const auto value = std::string_view("0123456789abcdef0123456789ABCDEF").find(digit);
        if (value == std::string_view::npos) {
            return 0;
        }
        c = (c << 4) | static_cast<char32_t>(value % 16);
    }
    return c;
}

// Refuses text that is not well-formed UTF-8 or holds a stand-in.
void checkText(std::string_view text, const std::filesystem::path& file) {
    std::uint64_t line = 1;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, at, c);
        if (length == 0) {
            failAt(file, line, "the text is not UTF-8");
        }
        if (const char32_t escaped = longEscapeAt(text, at); isStandIn(c) || isStandIn(escaped)) {
            failAt(file, line, "character " + codePointName(isStandIn(c) ? c : escaped) + " is not allowed");
        }
        line += c == U'\n' ? 1 : 0;
        at += length;
    }
}

// text with each code point mapped; bytes that are not UTF-8 are copied.
std::string mapCodePoints(std::string_view text, char32_t (*map)(char32_t)) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, at, c);
        if (length == 0) {
            out += text[at++];
            continue;
        }
        AppendUtf8(out, map(c));
        at += length;
    }
    return out;
}

std::string withStandIns(std::string_view text) { return mapCodePoints(text, standInFor); }
std::string withOriginals(std::string_view text) { return mapCodePoints(text, originalOf); }

// what may quote the parsed copy: its stand-ins get their originals back.
[[noreturn]] void fail(const std::filesystem::path& file, const toml::source_region& where,
                       const std::string& what) {
    failAt(file, where.begin.line, withOriginals(what));
}

void validateValue(const std::filesystem::path& file, const toml::node& node, const std::string& key,
                   const SchemaEntry& entry) {
    if (!hasKind(node, entry.kind)) {
        fail(file, node.source(), "'" + key + "' must be " + kindName(entry.kind));
    }
    if (entry.kind == Kind::Integer) {
        const std::int64_t value = node.as_integer()->get();
        if (value < entry.minimum || value > entry.maximum) {
            fail(file, node.source(),
                 "'" + key + "' must be an integer from " + std::to_string(entry.minimum) + " to " +
                     std::to_string(entry.maximum) + ", not " + std::to_string(value));
        }
    }
    if (entry.check != nullptr) {
        const std::string value = withOriginals(node.as_string()->get());
        if (const char* expected = entry.check(value)) {
            fail(file, node.source(), "'" + key + "' must be " + expected + ", not '" + value + "'");
        }
    }
}

bool isAsciiLetter(std::string_view name) {
    return name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// The tables of [drives] are named by drive letters, each letter once in
// either case.
void validateDriveName(const std::filesystem::path& file, const toml::table& drives, const toml::node& node,
                       const std::string& segment) {
    if (!isAsciiLetter(segment)) {
        fail(file, node.source(), "'drives." + segment + "' must be named by a drive letter, a to z");
    }
    const std::string other(1, static_cast<char>(segment[0] ^ 0x20));
    if (drives.contains(other) && segment[0] >= 'A' && segment[0] <= 'Z') {
        fail(file, node.source(),
             "drive " + other + " is pinned twice ('drives." + other + "' and 'drives." + segment + "')");
    }
}

// Stops at the first name outside the schema, so nesting deeper than the
// schema's is never walked.
void validate(const std::filesystem::path& file, const toml::table& table, const std::string& path) {
    for (const auto& [name, node] : table) {
        const std::string segment(name.str());
        const std::string key = path.empty() ? segment : path + "." + segment;
        // A quoted name with a dot ("token.elevated" = true) is one key, not the pin it spells.
        if (segment.find('.') != std::string::npos) {
            fail(file, node.source(),
                 "unknown key '" + (path.empty() ? "" : path + ".") + "\"" + segment + "\"'");
        }
        if (path == "drives") {
            validateDriveName(file, table, node, segment);
        }
        if (const SchemaEntry* entry = findSchema(key)) {
            validateValue(file, node, key, *entry);
        } else if (!isSchemaTable(key)) {
            fail(file, node.source(), "unknown key '" + key + "'");
        } else if (const toml::table* inner = node.as_table()) {
            validate(file, *inner, key);
        } else {
            fail(file, node.source(), "'" + key + "' must be a table");
        }
    }
}

} // namespace

struct MachineConfig::Data {
    std::filesystem::path file;
    toml::table table;
};

MachineConfig::MachineConfig(std::unique_ptr<Data> data) : m_data(std::move(data)) {}
MachineConfig::MachineConfig(MachineConfig&&) noexcept = default;
MachineConfig& MachineConfig::operator=(MachineConfig&&) noexcept = default;
MachineConfig::~MachineConfig() = default;

MachineConfig MachineConfig::Parse(std::string_view text, const std::filesystem::path& file) {
    auto data = std::make_unique<Data>();
    data->file = file;
    checkText(text, file);
    try {
        data->table = toml::parse(withStandIns(text), file.string());
    } catch (const toml::parse_error& parseError) {
        fail(file, parseError.source(), std::string(parseError.description()));
    }
    validate(file, data->table, "");
    return MachineConfig(std::move(data));
}

std::optional<bool> MachineConfig::GetBool(std::string_view key) const {
    return m_data->table.at_path(key).value<bool>();
}

std::optional<std::int64_t> MachineConfig::GetInteger(std::string_view key) const {
    return m_data->table.at_path(key).value<std::int64_t>();
}

std::optional<std::string> MachineConfig::GetString(std::string_view key) const {
    const auto value = m_data->table.at_path(key).value<std::string>();
    return value ? std::optional(withOriginals(*value)) : std::nullopt;
}

} // namespace Halden::Qm::System::Host
