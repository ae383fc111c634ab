/*
 * Checks registry names and data against the limits in the header, classifies and sizes a
 * RegistryData, and forwards the RegistryHive opening calls to the current Environment.
 * KeyPathProblem, ValueNameProblem and DataProblem each return the first problem they find, or
 * nothing. Their messages quote a name through shown, which shortens it, and tooLong adds the
 * name's length and the limit.
 */
#include "host/RegistryHive.h"

#include <type_traits>

#include "System/String.h"
#include "host/Environment.h"

namespace Halden::Qm::System::Host {

namespace {

// Enough of a name to recognise it in a message.
constexpr std::size_t kShownUnits = 40;

// Quotes at most kShownUnits units, cut by String::CutAtCodePoint; a name that was shortened ends
// with ..." so the reader can tell it was cut.
std::string shown(std::u16string_view name) {
    const std::u16string_view start = String::CutAtCodePoint(name, kShownUnits);
    return "\"" + String(start).ToUtf8() + (start.size() < name.size() ? "...\"" : "\"");
}

std::string tooLong(const char* what, std::u16string_view name, std::size_t limit) {
    return std::string(what) + " " + shown(name) + " has " + std::to_string(name.size()) +
           " UTF-16 code units; at most " + std::to_string(limit) + " are allowed";
}

} // namespace

// The final else covers the one remaining alternative, the byte vector, which maps to Bytes.
RegistryValueKind KindOf(const RegistryData& data) noexcept {
    return std::visit(
        [](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::u16string>) {
                return RegistryValueKind::String;
            } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
                return RegistryValueKind::Number;
            } else if constexpr (std::is_same_v<Value, std::vector<std::u16string>>) {
                return RegistryValueKind::StringList;
            } else {
                return RegistryValueKind::Bytes;
            }
        },
        data);
}

// For a string list {"ab", "c"} the size is (2+1)*2 + (1+1)*2 = 10 bytes, and for the string "ab"
// it is 4.
std::uint64_t DataSize(const RegistryData& data) noexcept {
    return std::visit(
        [](const auto& value) -> std::uint64_t {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::u16string>) {
                return value.size() * sizeof(char16_t);
            } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
                return sizeof(std::uint32_t);
            } else if constexpr (std::is_same_v<Value, std::vector<std::u16string>>) {
                std::uint64_t size = 0;
                for (const auto& text : value) {
                    size += (text.size() + 1) * sizeof(char16_t);
                }
                return size;
            } else {
                return value.size();
            }
        },
        data);
}

std::optional<std::string> KeyPathProblem(std::u16string_view keyPath) {
    // One pass without allocation: every read checks its path.
    std::size_t depth = 0;
    std::size_t start = 0;
    // The index runs one past the end, so the last segment is measured even with no trailing
    // backslash.
    for (std::size_t index = 0; index <= keyPath.size(); ++index) {
        if (index < keyPath.size() && keyPath[index] != u'\\') {
            continue;
        }
        const std::size_t length = index - start;
        // Returns at the first over-long segment, before depth is checked, so a length problem is
        // reported in preference to a depth problem.
        if (length > kMaxKeyNameUnits) {
            return tooLong("the key name", keyPath.substr(start, length), kMaxKeyNameUnits);
        }
        // Empty segments (leading, trailing or doubled backslashes) add no depth:
        // "\Software\\Halden" has depth 2.
        depth += length > 0 ? 1 : 0;
        start = index + 1;
    }
    if (depth > kMaxKeyDepth) {
        return "the key path " + shown(keyPath) + " has " + std::to_string(depth) + " levels; at most " +
               std::to_string(kMaxKeyDepth) + " are allowed";
    }
    return std::nullopt;
}

std::optional<std::string> ValueNameProblem(std::u16string_view name) {
    if (name.size() > kMaxValueNameUnits) {
        return tooLong("the value name", name, kMaxValueNameUnits);
    }
    return std::nullopt;
}

std::optional<std::string> DataProblem(const RegistryData& data) {
    // A number is always 4 bytes, so only strings, string lists and byte vectors can exceed the
    // limit.
    if (const std::uint64_t size = DataSize(data); size > kMaxValueBytes) {
        return "the value's data has " + std::to_string(size) + " bytes; at most " +
               std::to_string(kMaxValueBytes) + " (16 MiB) are allowed";
    }
    return std::nullopt;
}

std::filesystem::path RegistryHive::MachineHiveFile() { return Environment::Current().MachineHiveFile(); }

std::shared_ptr<RegistryHive> RegistryHive::OpenMachine(bool writable) {
    return Environment::Current().OpenHive(HiveName::Machine, writable);
}

std::shared_ptr<RegistryHive> RegistryHive::OpenUser() {
    // Always writable, so the first use creates the user's hive.
    return Environment::Current().OpenHive(HiveName::User, true);
}

std::shared_ptr<RegistryHive> RegistryHive::OpenFile(const std::filesystem::path& file, bool writable) {
    return Environment::Current().OpenHiveFile(file, writable);
}

} // namespace Halden::Qm::System::Host
