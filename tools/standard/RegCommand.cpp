#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Commands.h"
#include "Standard/LtdUserSupportRegistryKey.h"
#include "Standard/VistaSupportRegistryKey.h"
#include "System/String.h"
#include "System/Win32/Types.h"

namespace Halden::Qm::Standard::Cli {

namespace {

namespace Win32 = System::Win32;
using System::String;

constexpr int kAbsent = 1;
constexpr int kFailure = 1;

enum class ValueType { Text, Number, TextList, Bytes };

struct RegArguments {
    bool shadow = false;
    std::string root;
    std::string key;
    std::string name;
    std::string type;
    std::vector<std::string> values;
};

Win32::HKEY parseRoot(const std::string& text) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    if (upper == "HKLM" || upper == "HKEY_LOCAL_MACHINE") {
        return Win32::HKEY_LOCAL_MACHINE;
    }
    if (upper == "HKCU" || upper == "HKEY_CURRENT_USER") {
        return Win32::HKEY_CURRENT_USER;
    }
    if (upper == "HKCR" || upper == "HKEY_CLASSES_ROOT") {
        return Win32::HKEY_CLASSES_ROOT;
    }
    if (upper == "HKU" || upper == "HKEY_USERS") {
        return Win32::HKEY_USERS;
    }
    throw CLI::ValidationError("ROOT",
                               "'" + text + "' is not HKLM, HKCU, HKCR or HKU (or their HKEY_ names)");
}

std::optional<ValueType> parseType(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    if (text == "sz") {
        return ValueType::Text;
    }
    if (text == "dword") {
        return ValueType::Number;
    }
    if (text == "multi_sz") {
        return ValueType::TextList;
    }
    if (text == "binary") {
        return ValueType::Bytes;
    }
    throw CLI::ValidationError("TYPE", "'" + text + "' is not sz, dword, multi_sz or binary");
}

std::uint32_t parseNumber(const std::string& text) {
    std::size_t used = 0;
    unsigned long long number = 0;
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    const std::string digits = hex ? text.substr(2) : text;
    try {
        if (digits.empty() ||
            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
            throw std::invalid_argument(text);
        }
        number = std::stoull(digits, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
        throw CLI::ValidationError("VALUE",
                                   "'" + text + "' is not a 32-bit number (decimal or 0x hexadecimal)");
    }
    if (used != digits.size() || number > 0xFFFFFFFFULL) {
        throw CLI::ValidationError("VALUE",
                                   "'" + text + "' is not a 32-bit number (decimal or 0x hexadecimal)");
    }
    return static_cast<std::uint32_t>(number);
}

// Hexadecimal digits, two a byte, in one or more arguments ("0a1B", "0a 1b").
System::Byte parseBytes(const std::vector<std::string>& values) {
    std::string digits;
    for (const auto& value : values) {
        for (const char c : value) {
            if (c == ' ' || c == ':') {
                continue;
            }
            if (std::string("0123456789abcdefABCDEF").find(c) == std::string::npos) {
                throw CLI::ValidationError("VALUE", "'" + value + "' is not hexadecimal");
            }
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        throw CLI::ValidationError("VALUE", "binary data needs two hexadecimal digits a byte");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return System::Byte(std::move(bytes));
}

[[noreturn]] void reportAbsent(const RegArguments& args, const std::string& what) {
    std::cerr << "standard: " << what << " " << args.root << "\\" << args.key << "\n";
    throw CLI::RuntimeError(kAbsent);
}

template <typename Key> void readValue(Key& key, const RegArguments& args, std::optional<ValueType> type) {
    const String name = String::FromUtf8(args.name);
    bool found = false;
    switch (type.value_or(ValueType::Text)) {
    case ValueType::Text: {
        String value;
        if ((found = key.GetValue(name, value))) {
            std::cout << value.ToUtf8() << "\n";
        }
        break;
    }
    case ValueType::Number: {
        std::uint32_t value = 0;
        if ((found = key.GetValue(name, value))) {
            std::cout << value << "\n";
        }
        break;
    }
    case ValueType::TextList: {
        System::StringArray value;
        if ((found = key.GetValue(name, value))) {
            for (const auto& text : value.Items()) {
                std::cout << text.ToUtf8() << "\n";
            }
        }
        break;
    }
    case ValueType::Bytes: {
        System::Byte value;
        if ((found = key.GetValue(name, value))) {
            std::cout << value.GetHexText().ToUtf8() << "\n";
        }
        break;
    }
    }
    if (!found) {
        reportAbsent(args, "no value '" + args.name + "' under");
    }
}

using TypedValue = std::variant<String, std::uint32_t, System::StringArray, System::Byte>;

// The value to write, checked against its type before anything is written.
TypedValue parseValue(const RegArguments& args, ValueType type) {
    switch (type) {
    case ValueType::Text:
        return String::FromUtf8(args.values.front());
    case ValueType::Number:
        return parseNumber(args.values.front());
    case ValueType::TextList: {
        System::StringArray list;
        for (const auto& value : args.values) {
            list.AddString(String::FromUtf8(value));
        }
        return list;
    }
    case ValueType::Bytes:
        break;
    }
    return parseBytes(args.values);
}

template <typename Key> void writeValue(Key& key, const String& name, const TypedValue& value) {
    std::visit([&](const auto& typed) { key.SetValue(name, typed); }, value);
}

// Whether the key now holds the value: a write without rights and without a
// registry writer (or one the writer refused) changes nothing and says nothing.
bool holdsValue(VistaSupportRegistryKey& key, const String& name, const TypedValue& value) {
    return std::visit(
        [&](const auto& expected) {
            std::decay_t<decltype(expected)> stored{};
            return key.GetValue(name, stored) && stored == expected;
        },
        value);
}

void runGet(const RegArguments& args) {
    RequireReadableMachineConfig();
    const Win32::HKEY root = parseRoot(args.root);
    const auto type = parseType(args.type);
    const String path = String::FromUtf8(args.key);
    if (args.shadow) {
        LtdUserSupportRegistryKey key(root, path, false);
        readValue(key, args, type);
    } else {
        VistaSupportRegistryKey key(root, path, false);
        readValue(key, args, type);
    }
}

void runSet(const RegArguments& args) {
    RequireReadableMachineConfig();
    const Win32::HKEY root = parseRoot(args.root);
    if (root == Win32::HKEY_USERS) {
        throw CLI::ValidationError("ROOT", "the library's keys write nothing under HKU");
    }
    const auto type = parseType(args.type);
    if (!type) {
        throw CLI::ValidationError("TYPE", "give one of sz, dword, multi_sz, binary");
    }
    if ((*type == ValueType::Text || *type == ValueType::Number) && args.values.size() != 1) {
        throw CLI::ValidationError("VALUE", "sz and dword take exactly one value");
    }
    const TypedValue value = parseValue(args, *type);
    const String path = String::FromUtf8(args.key);
    const String name = String::FromUtf8(args.name);
    // A key opened writable is made when missing, and the registry writer makes
    // the key of a value it sets.
    if (args.shadow) {
        LtdUserSupportRegistryKey key(root, path, true);
        writeValue(key, name, value);
        return;
    }
    {
        VistaSupportRegistryKey key(root, path, true);
        writeValue(key, name, value);
    }
    VistaSupportRegistryKey written(root, path, false);
    if (!holdsValue(written, name, value)) {
        std::cerr << "standard: '" << args.name << "' was not written under " << args.root << "\\" << args.key
                  << " (no right to write it, and no registry writer made the write)\n";
        throw CLI::RuntimeError(kFailure);
    }
}

void runList(const RegArguments& args, bool subKeys) {
    RequireReadableMachineConfig();
    const Win32::HKEY root = parseRoot(args.root);
    VistaSupportRegistryKey key(root, String::FromUtf8(args.key), false);
    // Without rights a machine key is opened by its first read.
    String unused;
    key.GetValue(String(), unused);
    const auto names = subKeys ? key.GetSubKeyNames() : key.GetValueNames();
    if (!names) {
        reportAbsent(args, "no key");
    }
    std::vector<std::string> lines;
    for (const auto& name : names->Items()) {
        lines.push_back(name.ToUtf8());
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) {
        std::cout << line << "\n";
    }
}

void addLocation(CLI::App* command, const std::shared_ptr<RegArguments>& args) {
    command->add_option("ROOT", args->root, "HKLM, HKCU, HKCR or HKU (or HKEY_LOCAL_MACHINE, ...)")
        ->required();
    command->add_option("KEY", args->key, "Key path below the root, backslash-separated")->required();
}

} // namespace

void AddRegCommand(CLI::App& app) {
    CLI::App* reg = app.add_subcommand(
        "reg", "Read and write registry values as the library does (machine keys through the registry writer "
               "when the process has no rights)");
    reg->require_subcommand(1);

    auto getArgs = std::make_shared<RegArguments>();
    CLI::App* get = reg->add_subcommand("get", "Print a value (exit status 1 when it is absent)");
    get->add_flag("--shadow", getArgs->shadow,
                  "Read as the limited-user key: a limited user's own value wins when newer");
    get->add_option("--type", getArgs->type,
                    "Read as sz (text, the default: any value as text), dword, multi_sz "
                    "(one string a line) or binary (hexadecimal)");
    addLocation(get, getArgs);
    get->add_option("NAME", getArgs->name, "Value name (\"\" for the default value)")->required();
    get->callback([getArgs] { runGet(*getArgs); });

    auto setArgs = std::make_shared<RegArguments>();
    CLI::App* set = reg->add_subcommand("set", "Write a value, making the key when missing");
    set->add_flag("--shadow", setArgs->shadow,
                  "Write as the limited-user key: a limited user writes his own shadow of a machine value");
    addLocation(set, setArgs);
    set->add_option("NAME", setArgs->name, "Value name (\"\" for the default value)")->required();
    set->add_option("TYPE", setArgs->type, "sz, dword, multi_sz or binary")->required();
    set->add_option("VALUE", setArgs->values,
                    "The value: one text (sz), one number, decimal or 0x hexadecimal (dword), the strings "
                    "(multi_sz), hexadecimal digits (binary)");
    set->callback([setArgs] { runSet(*setArgs); });

    auto keysArgs = std::make_shared<RegArguments>();
    CLI::App* keys =
        reg->add_subcommand("keys", "List the sub-keys of a key (exit status 1 when there is none)");
    addLocation(keys, keysArgs);
    keys->callback([keysArgs] { runList(*keysArgs, true); });

    auto valuesArgs = std::make_shared<RegArguments>();
    CLI::App* values =
        reg->add_subcommand("values", "List the value names of a key (exit status 1 when there is none)");
    addLocation(values, valuesArgs);
    values->callback([valuesArgs] { runList(*valuesArgs, false); });
}

} // namespace Halden::Qm::Standard::Cli
