#include "host/windows/WindowsRegistryHive.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "host/HostError.h"
#include "host/KeyPath.h"
#include "host/windows/Handles.h"
#include "host/windows/WideText.h"
#include "host/windows/Win32Error.h"

// No KEY_WOW64_64KEY or KEY_WOW64_32KEY anywhere: the 32-bit library must see
// the keys the suite's other 32-bit programs see, which is the view the system
// gives a 32-bit process by itself (HKLM\Software redirected to WOW6432Node on
// a 64-bit system).

namespace Halden::Qm::System::Host {

namespace {

using Windows::FromWide;
using Windows::UniqueKey;

// Room for one name in an enumeration: a key name has at most 255 units, a
// value name at most 16383; both grow if the system ever gives more.
constexpr DWORD kKeyNameRoom = 256;
constexpr DWORD kValueNameRoom = 16'384;
constexpr std::size_t kLongestName = 1 << 20;
// The first buffer of a read; most values fit, larger ones take a second read.
constexpr std::size_t kFirstReadBytes = 512;

bool missing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// The Windows API takes NUL-terminated names: a name with a NUL inside cannot
// be in the registry.
bool hasNul(std::u16string_view text) { return text.find(u'\0') != std::u16string_view::npos; }

// The path as the system takes it: empty segments dropped ("" is the root).
std::wstring systemPath(std::u16string_view keyPath) {
    std::wstring path;
    for (const auto segment : KeySegments(keyPath)) {
        if (!path.empty()) {
            path += L'\\';
        }
        path += Windows::WideView(segment);
    }
    return path;
}

std::wstring systemName(std::u16string_view name) { return std::wstring(Windows::WideView(name)); }

std::u16string unitsOf(const std::vector<BYTE>& bytes, std::size_t units) {
    std::u16string text(units, u'\0');
    for (std::size_t index = 0; index < units; ++index) {
        text[index] = static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
    }
    return text;
}

// The data of a value as the interface gives it. A string loses its NUL
// terminator (one: a string that ends in a NUL of its own keeps that), and a
// string written without one comes back whole; an odd last byte is no code
// unit and is dropped, as a reader of wide text does. A string list loses its
// list terminator, the second NUL after the last string, and is then split as
// each string with its NUL, so every list written here (an empty one, one of
// an empty string, lists with empty strings inside) comes back as it was, and
// a list written without the terminator reads as well. REG_EXPAND_SZ is text,
// unexpanded. A REG_DWORD of another size than 4 bytes, REG_QWORD, REG_NONE and
// every other kind come back as their bytes: the interface has four kinds, and
// bytes lose nothing of what the registry holds.
RegistryData decode(DWORD type, const std::vector<BYTE>& bytes) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::size_t units = bytes.size() / 2;
        if (units > 0 && bytes[2 * units - 2] == 0 && bytes[2 * units - 1] == 0) {
            --units;
        }
        return unitsOf(bytes, units);
    }
    case REG_MULTI_SZ: {
        std::u16string units = unitsOf(bytes, bytes.size() / 2);
        if (!units.empty() && units.back() == u'\0' &&
            (units.size() == 1 || units[units.size() - 2] == u'\0')) {
            units.pop_back();
        }
        std::vector<std::u16string> strings;
        std::size_t start = 0;
        while (start < units.size()) {
            const std::size_t end = std::min(units.find(u'\0', start), units.size());
            strings.push_back(units.substr(start, end - start));
            start = end + 1;
        }
        return strings;
    }
    case REG_DWORD:
        if (bytes.size() == sizeof(std::uint32_t)) {
            return static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                              (static_cast<std::uint32_t>(bytes[3]) << 24));
        }
        break;
    default:
        break;
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void appendUnits(std::vector<BYTE>& bytes, std::u16string_view text) {
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
}

// The registry's type and bytes of the data: a string with its NUL, a string
// list with a NUL after each string and one more after the last.
std::pair<DWORD, std::vector<BYTE>> encode(const RegistryData& data) {
    return std::visit(
        [](const auto& value) -> std::pair<DWORD, std::vector<BYTE>> {
            using Value = std::decay_t<decltype(value)>;
            std::vector<BYTE> bytes;
            if constexpr (std::is_same_v<Value, std::u16string>) {
                bytes.reserve((value.size() + 1) * 2);
                appendUnits(bytes, value);
                appendUnits(bytes, std::u16string_view(u"\0", 1));
                return {REG_SZ, std::move(bytes)};
            } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
                bytes = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                         static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
                return {REG_DWORD, std::move(bytes)};
            } else if constexpr (std::is_same_v<Value, std::vector<std::u16string>>) {
                for (const auto& text : value) {
                    appendUnits(bytes, text);
                    appendUnits(bytes, std::u16string_view(u"\0", 1));
                }
                appendUnits(bytes, std::u16string_view(u"\0", 1));
                return {REG_MULTI_SZ, std::move(bytes)};
            } else {
                return {REG_BINARY, std::vector<BYTE>(value.begin(), value.end())};
            }
        },
        data);
}

class WindowsRegistryHive final : public RegistryHive {
public:
    WindowsRegistryHive(HKEY root, std::string rootName, bool writable)
        : m_root(root), m_rootName(std::move(rootName)), m_writable(writable) {}

    bool KeyExists(std::u16string_view keyPath) const override {
        if (!HasSegments(keyPath)) {
            return true;
        }
        return !unreachable(keyPath) && open(keyPath, KEY_QUERY_VALUE);
    }

    void CreateKey(std::u16string_view keyPath) override {
        checkKey(keyPath);
        requireWritable();
        create(keyPath, KEY_QUERY_VALUE);
    }

    std::optional<RegistryData> GetValue(std::u16string_view keyPath,
                                         std::u16string_view name) const override {
        if (unreachable(keyPath) || ValueNameProblem(name) || hasNul(name)) {
            return std::nullopt;
        }
        const UniqueKey key = open(keyPath, KEY_QUERY_VALUE);
        if (!key) {
            return std::nullopt;
        }
        const std::wstring valueName = systemName(name);
        std::vector<BYTE> bytes(kFirstReadBytes);
        for (;;) {
            // A value that grew between the size the system gave and the read
            // answers ERROR_MORE_DATA again with its new size: read again.
            DWORD type = REG_NONE;
            auto size = static_cast<DWORD>(bytes.size());
            const LSTATUS status =
                RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, bytes.data(), &size);
            if (status == ERROR_SUCCESS) {
                bytes.resize(size);
                return decode(type, bytes);
            }
            if (status == ERROR_MORE_DATA && size > bytes.size()) {
                bytes.resize(size);
                continue;
            }
            if (missing(status)) {
                return std::nullopt;
            }
            fail(status, "cannot read a value of", keyPath);
        }
    }

    void SetValue(std::u16string_view keyPath, std::u16string_view name, const RegistryData& data) override {
        checkKey(keyPath);
        checkLimits(ValueNameProblem(name));
        checkLimits(DataProblem(data));
        if (hasNul(name)) {
            checkLimits("the value name holds a NUL character, which the registry cannot store");
        }
        requireWritable();
        const UniqueKey key = create(keyPath, KEY_SET_VALUE);
        const auto [type, bytes] = encode(data);
        static const BYTE kNoBytes = 0; // a pointer for empty data
        const LSTATUS status =
            RegSetValueExW(key.Get(), systemName(name).c_str(), 0, type,
                           bytes.empty() ? &kNoBytes : bytes.data(), static_cast<DWORD>(bytes.size()));
        if (status != ERROR_SUCCESS) {
            fail(status, "cannot write a value of", keyPath);
        }
    }

    bool DeleteValue(std::u16string_view keyPath, std::u16string_view name) override {
        requireWritable();
        if (unreachable(keyPath) || ValueNameProblem(name) || hasNul(name)) {
            return false;
        }
        const UniqueKey key = open(keyPath, KEY_SET_VALUE);
        if (!key) {
            return false;
        }
        const LSTATUS status = RegDeleteValueW(key.Get(), systemName(name).c_str());
        if (status == ERROR_SUCCESS) {
            return true;
        }
        if (missing(status)) {
            return false;
        }
        fail(status, "cannot delete a value of", keyPath);
    }

    std::vector<std::u16string> SubKeyNames(std::u16string_view keyPath) const override {
        return names(keyPath, KEY_ENUMERATE_SUB_KEYS, kKeyNameRoom,
                     [](HKEY key, DWORD index, wchar_t* name, DWORD* length) {
                         return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
                     });
    }

    std::vector<std::u16string> ValueNames(std::u16string_view keyPath) const override {
        return names(keyPath, KEY_QUERY_VALUE, kValueNameRoom,
                     [](HKEY key, DWORD index, wchar_t* name, DWORD* length) {
                         return RegEnumValueW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
                     });
    }

private:
    // A path no key can have (beyond the limits, or with a NUL): reads find
    // nothing there, as nothing there is ever written.
    static bool unreachable(std::u16string_view keyPath) {
        return KeyPathProblem(keyPath) || hasNul(keyPath);
    }

    void checkLimits(std::optional<std::string> problem) const {
        if (problem) {
            throw HostError(HostErrorKind::InvalidArgument,
                            "the registry hive " + m_rootName + ": " + *problem);
        }
    }

    void checkKey(std::u16string_view keyPath) const {
        checkLimits(KeyPathProblem(keyPath));
        if (hasNul(keyPath)) {
            checkLimits("the key path holds a NUL character, which the registry cannot store");
        }
    }

    void requireWritable() const {
        if (!m_writable) {
            throw HostError(HostErrorKind::AccessDenied,
                            "the registry hive " + m_rootName + " is open for reading only");
        }
    }

    std::string where(std::u16string_view keyPath) const {
        const std::wstring path = systemPath(keyPath);
        return path.empty() ? m_rootName : m_rootName + "\\" + Windows::Utf8(path);
    }

    [[noreturn]] void fail(LSTATUS status, const std::string& what, std::u16string_view keyPath) const {
        const auto error = static_cast<std::uint32_t>(status);
        throw HostError(Windows::KindOfWin32Error(error),
                        what + " the registry key " + where(keyPath) + ": " + Windows::Win32ErrorText(error));
    }

    // The key opened with access; empty when it does not exist.
    UniqueKey open(std::u16string_view keyPath, REGSAM access) const {
        UniqueKey key;
        const LSTATUS status = RegOpenKeyExW(m_root, systemPath(keyPath).c_str(), 0, access, key.Receive());
        if (status != ERROR_SUCCESS) {
            if (missing(status)) {
                return {};
            }
            fail(status, "cannot open", keyPath);
        }
        return key;
    }

    // The key opened with access, made with every missing parent first.
    UniqueKey create(std::u16string_view keyPath, REGSAM access) const {
        UniqueKey key;
        const LSTATUS status =
            RegCreateKeyExW(m_root, systemPath(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                            nullptr, key.Receive(), nullptr);
        if (status != ERROR_SUCCESS) {
            fail(status, "cannot create", keyPath);
        }
        return key;
    }

    template <typename Enumerate>
    std::vector<std::u16string> names(std::u16string_view keyPath, REGSAM access, DWORD room,
                                      Enumerate&& enumerate) const {
        std::vector<std::u16string> found;
        if (unreachable(keyPath)) {
            return found;
        }
        const UniqueKey key = open(keyPath, access);
        if (!key) {
            return found;
        }
        std::wstring name(room, L'\0');
        for (DWORD index = 0;;) {
            auto length = static_cast<DWORD>(name.size());
            const LSTATUS status = enumerate(key.Get(), index, name.data(), &length);
            if (status == ERROR_NO_MORE_ITEMS) {
                return found;
            }
            if (status == ERROR_MORE_DATA && name.size() < kLongestName) {
                name.resize(name.size() * 2);
                continue;
            }
            if (status != ERROR_SUCCESS) {
                fail(status, "cannot list", keyPath);
            }
            found.push_back(FromWide(std::wstring_view(name.data(), length)));
            ++index;
        }
    }

    HKEY m_root;
    std::string m_rootName;
    bool m_writable;
};

} // namespace

std::shared_ptr<RegistryHive> MakeWindowsRegistryHive(HiveName hive, bool writable) {
    if (hive == HiveName::User) {
        return std::make_shared<WindowsRegistryHive>(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", writable);
    }
    return std::make_shared<WindowsRegistryHive>(HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", writable);
}

} // namespace Halden::Qm::System::Host
