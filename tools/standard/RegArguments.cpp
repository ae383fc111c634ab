/*
 * Parses the arguments of the registry commands: a root name, a value type, and the value text
 * converted to the chosen type. Bad input throws CLI11's ValidationError, named after the argument
 * at fault, and Fail ends a command with exit status 1. ParseType and TypeName both work from the
 * same type names, so a name that TypeName writes is one that ParseType takes back.
 */
#include "RegArguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <iostream>

#include "Numbers.h"

namespace Halden::Qm::Standard::Cli {

namespace Win32 = System::Win32;
using System::String;

namespace {

// Takes decimal, or hexadecimal with a 0x prefix, up to 32 bits; "4294967296" and "-1" are
// rejected.
std::uint32_t parseNumber(const std::string& text) {
    const auto number = ParseUInt32(text);
    if (!number) {
        throw CLI::ValidationError("VALUE",
                                   "'" + text + "' is not a 32-bit number (decimal or 0x hexadecimal)");
    }
    return *number;
}

// Hexadecimal digits, two a byte, in one or more arguments ("0a1B", "0a 1b").
System::Byte parseBytes(const std::vector<std::string>& values) {
    // Digits from all arguments are pooled before pairing, so "0" "a1b" gives the bytes 0a 1b;
    // spaces and colons are skipped anywhere, and no digits at all gives an empty byte array.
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
    // Example: "abc" is three digits and is rejected instead of being read as 0a bc.
    if (digits.size() % 2 != 0) {
        throw CLI::ValidationError("VALUE", "binary data needs two hexadecimal digits a byte");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // Each pair has already been checked as two hexadecimal digits, so this conversion cannot
        // fail.
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return System::Byte(std::move(bytes));
}

} // namespace

namespace {

struct RootName {
    const char* shortName;
    const char* longName;
    Win32::HKEY root;
};

// The roots the command takes, each under its two names (any case).
const std::array<RootName, 4> kRoots{{
    {"HKLM", "HKEY_LOCAL_MACHINE", Win32::HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", Win32::HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", Win32::HKEY_CLASSES_ROOT},
    {"HKU", "HKEY_USERS", Win32::HKEY_USERS},
}};

} // namespace

// Upper-cases only ASCII letters, so "hklm" and "Hkey_Current_User" both match; anything else
// throws with the accepted names.
Win32::HKEY ParseRoot(const std::string& text) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    for (const auto& name : kRoots) {
        if (upper == name.shortName || upper == name.longName) {
            return name.root;
        }
    }
    throw CLI::ValidationError("ROOT",
                               "'" + text + "' is not HKLM, HKCU, HKCR or HKU (or their HKEY_ names)");
}

// All short names come first, then all long names, each in table order.
std::vector<std::string> RootNames() {
    std::vector<std::string> names;
    for (const auto& name : kRoots) {
        names.emplace_back(name.shortName);
    }
    for (const auto& name : kRoots) {
        names.emplace_back(name.longName);
    }
    return names;
}

// An empty text means no type was given and returns nothing; any other text has to match a
// TypeName exactly, so "SZ" is rejected.
std::optional<ValueType> ParseType(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    for (const ValueType type : kValueTypes) {
        if (text == TypeName(type)) {
            return type;
        }
    }
    throw CLI::ValidationError("TYPE", "'" + text + "' is not sz, dword, multi_sz or binary");
}

// Text and Number read only the first value and ignore the rest, TextList keeps the values in
// order, and Bytes is handled after the switch by parseBytes.
TypedValue ParseValue(const RegArguments& args, ValueType type) {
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

// Lower-case names such as "sz" and "dword", used both for parsing and for output.
const char* TypeName(ValueType type) noexcept {
    switch (type) {
    case ValueType::Text:
        return "sz";
    case ValueType::Number:
        return "dword";
    case ValueType::TextList:
        return "multi_sz";
    case ValueType::Bytes:
        break;
    }
    return "binary";
}

// The root and key are joined with one backslash, just as they were typed, without any case
// change.
std::string KeyText(const RegArguments& args) { return args.root + "\\" + args.key; }

// The RuntimeError carries exit status 1 back to CLI11.
void Fail(const std::string& message) {
    std::cerr << "standard: " << message << "\n";
    throw CLI::RuntimeError(1);
}

} // namespace Halden::Qm::Standard::Cli
