#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "RegOperations.h"
#include "Standard/LtdUserSupportRegistryKey.h"
#include "Standard/VistaSupportRegistryKey.h"
#include "System/Win32/RegistryKey.h"

namespace Halden::Qm::Standard::Cli {

namespace {

namespace Win32 = System::Win32;
using System::String;

void print(const String& value) { std::cout << value.ToUtf8() << "\n"; }
void print(std::uint32_t value) { std::cout << value << "\n"; }
void print(const System::StringArray& value) {
    for (const auto& text : value.Items()) {
        std::cout << text.ToUtf8() << "\n";
    }
}
void print(const System::Byte& value) { std::cout << value.GetHexText().ToUtf8() << "\n"; }

template <typename Value, typename Key> bool readAs(Key& key, const String& name, bool show) {
    Value value{};
    if (!key.GetValue(name, value)) {
        return false;
    }
    if (show) {
        print(value);
    }
    return true;
}

template <typename Key> bool read(Key& key, const String& name, ValueType type, bool show) {
    switch (type) {
    case ValueType::Text:
        return readAs<String>(key, name, show);
    case ValueType::Number:
        return readAs<std::uint32_t>(key, name, show);
    case ValueType::TextList:
        return readAs<System::StringArray>(key, name, show);
    case ValueType::Bytes:
        break;
    }
    return readAs<System::Byte>(key, name, show);
}

// The type of a stored value. A typed read fails on a value of another type,
// except the text read, which takes every value: so it is asked last.
template <typename Key> std::optional<ValueType> storedType(Key& key, const String& name) {
    for (const ValueType type : {ValueType::Number, ValueType::TextList, ValueType::Bytes, ValueType::Text}) {
        if (read(key, name, type, false)) {
            return type;
        }
    }
    return std::nullopt;
}

template <typename Key> void readValue(Key& key, const RegArguments& args, std::optional<ValueType> type) {
    const String name = String::FromUtf8(args.name);
    if (read(key, name, type.value_or(ValueType::Text), true)) {
        return;
    }
    if (const auto stored = storedType(key, name)) {
        Fail("value '" + args.name + "' under " + KeyText(args) + " is " + TypeName(*stored) + ", not " +
             TypeName(*type));
    }
    Fail("no value '" + args.name + "' under " + KeyText(args));
}

// Whether the key exists, asked as VistaSupportRegistryKey asks: the root
// opened read-only, then the path below it, which creates nothing. The
// library's keys serve no HKU.
bool keyExists(Win32::HKEY root, const String& path) {
    if (root == Win32::HKEY_USERS) {
        return false;
    }
    Win32::RegistryKey probe(root, String(), false);
    return probe.OpenSubKey(path, false);
}

// The keys swallow a hive they may not read as "no value"; the command
// reads the root's value names first, so such a hive is reported as the
// error it is (naming its file) and never as an absent value.
void requireReadableHive(Win32::HKEY root) {
    if (root != Win32::HKEY_USERS) {
        const Win32::RegistryKey probe(root, String(), false);
        probe.GetValueNames();
    }
}

} // namespace

void RunGet(const RegArguments& args) {
    RequireReadableMachineConfig();
    const Win32::HKEY root = ParseRoot(args.root);
    const auto type = ParseType(args.type);
    const String path = String::FromUtf8(args.key);
    requireReadableHive(root);
    if (args.shadow) {
        LtdUserSupportRegistryKey key(root, path, false);
        readValue(key, args, type);
    } else {
        VistaSupportRegistryKey key(root, path, false);
        readValue(key, args, type);
    }
}

void RunList(const RegArguments& args, bool subKeys) {
    RequireReadableMachineConfig();
    const Win32::HKEY root = ParseRoot(args.root);
    const String path = String::FromUtf8(args.key);
    // An existing key may list nothing; a missing key lists nothing as well
    // through the library, so it is asked first.
    if (!keyExists(root, path)) {
        Fail("no key " + KeyText(args));
    }
    VistaSupportRegistryKey key(root, path, false);
    // Without rights a machine key is opened by its first read.
    String unused;
    key.GetValue(String(), unused);
    const auto names = subKeys ? key.GetSubKeyNames() : key.GetValueNames();
    if (!names) {
        Fail("no key " + KeyText(args));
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

} // namespace Halden::Qm::Standard::Cli
