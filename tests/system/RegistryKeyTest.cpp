/*
 * Tests RegistryKey on the PrefixTest fixture, whose m_prefix takes files such as machine.toml.
 * Text, 32-bit number, string list and byte values round-trip through each root, and names and
 * paths match without regard to case. Roots map onto hives, missing keys are created only when
 * opened writable, and text reads render every kind. Typed reads of another kind fail and leave
 * their output untouched. Sub-key calls move the key itself, and a limited token is denied writes
 * to the machine hive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "System/Exception.h"
#include "System/Win32/RegistryKey.h"
#include "host/RegistryHive.h"
#include "support/ScopedTokenElevation.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::System;
using Win32::HKEY;
using Win32::HKEY_CLASSES_ROOT;
using Win32::HKEY_CURRENT_USER;
using Win32::HKEY_LOCAL_MACHINE;
using Win32::HKEY_USERS;
using Win32::RegistryKey;
using RegistryKeyTest = Halden::Qm::Testing::PrefixTest;

// The names in the order of their text: the registry promises no order.
std::vector<std::string> utf8(const std::unique_ptr<StringArray>& list) {
    std::vector<std::string> items;
    for (const auto& item : list->Items()) {
        items.push_back(item.ToUtf8());
    }
    std::sort(items.begin(), items.end());
    return items;
}

// Builds a StringArray in the given order; empty items count as items, as the List value's round
// trip shows.
StringArray arrayOf(std::initializer_list<const char16_t*> items) {
    StringArray array;
    for (const auto* item : items) {
        array.AddString(String(item));
    }
    return array;
}

// The writer uses the original case and the reader lower-case paths and names, so a pass also
// shows that lookups ignore case. 4000000000 lies above the signed 32-bit range, so a signed store
// would show.
TEST_F(RegistryKeyTest, FourKindsRoundTripThroughEachRoot) {
    const std::uint8_t raw[] = {0x00, 0x10, 0xFF};
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
        RegistryKey key(root, String(), true);
        // CreateSubKey moves key onto the new sub-key, so the SetValue calls below land there, not
        // at the root.
        ASSERT_TRUE(key.CreateSubKey(u"Software\\Halden Corporation", true));
        key.SetValue(u"Text", String(u"Aufnahmen ÄRGER"));
        key.SetValue(u"Number", std::uint32_t{4000000000U});
        key.SetValue(u"List", arrayOf({u"a", u"", u"c"}));
        key.SetValue(u"Bytes", Byte(raw, sizeof raw));

        const RegistryKey reader(root, u"software\\halden corporation", false);
        String text;
        std::uint32_t number = 0;
        StringArray list;
        Byte bytes;
        EXPECT_TRUE(reader.GetValue(u"TEXT", text));
        EXPECT_EQ(text, u"Aufnahmen ÄRGER");
        EXPECT_TRUE(reader.GetValue(u"number", number));
        EXPECT_EQ(number, 4000000000U);
        EXPECT_TRUE(reader.GetValue(u"list", list));
        EXPECT_EQ(list, arrayOf({u"a", u"", u"c"}));
        EXPECT_TRUE(reader.GetValue(u"bytes", bytes));
        EXPECT_EQ(bytes, Byte(raw, sizeof raw));
        // Exactly four names: nothing else lives in that key.
        EXPECT_EQ(utf8(reader.GetValueNames()),
                  (std::vector<std::string>{"Bytes", "List", "Number", "Text"}));
    }
}

// A value written at HKEY_CLASSES_ROOT appears under HKEY_LOCAL_MACHINE\Software\Classes and not
// at the machine root. HKEY_CURRENT_USER is separate from both.
TEST_F(RegistryKeyTest, RootsMapToTheirHives) {
    RegistryKey(HKEY_CLASSES_ROOT, String(), true).SetValue(u"Probe", String(u"classes"));
    RegistryKey(HKEY_CURRENT_USER, String(), true).SetValue(u"Probe", String(u"user"));
    String text;
    EXPECT_TRUE(RegistryKey(HKEY_LOCAL_MACHINE, u"Software\\Classes", false).GetValue(u"Probe", text));
    EXPECT_EQ(text, u"classes");
    EXPECT_FALSE(RegistryKey(HKEY_LOCAL_MACHINE, String(), false).GetValue(u"Probe", text));
    EXPECT_TRUE(RegistryKey(HKEY_CURRENT_USER, String(), false).GetValue(u"Probe", text));
    EXPECT_EQ(text, u"user");
    // After these writes the machine root holds only Software, and the classes root has no
    // sub-keys because only a value was written there.
    EXPECT_EQ(utf8(RegistryKey(HKEY_LOCAL_MACHINE, String(), false).GetSubKeyNames()),
              std::vector<std::string>{"Software"});
    EXPECT_EQ(utf8(RegistryKey(HKEY_CLASSES_ROOT, String(), false).GetSubKeyNames()),
              std::vector<std::string>{});

    // Only the three roots used above are accepted; HKEY_USERS, any other predefined value and
    // null throw ArgumentException.
    EXPECT_THROW(RegistryKey(HKEY_USERS, String(), false), ArgumentException);
    EXPECT_THROW(RegistryKey(Win32::PredefinedKey(0x80000005U), String(), false), ArgumentException);
    EXPECT_THROW(RegistryKey(nullptr, String(), false), ArgumentException);
}

// Opening read-only creates nothing: the machine hive file is still absent, and an absent key
// reads as empty with Software's listing unchanged. Opening writable creates the missing levels,
// here both New and Deep.
TEST_F(RegistryKeyTest, AMissingKeyIsCreatedOnlyWhenOpenedWritable) {
    // The roots open even before the machine hive exists.
    EXPECT_NO_THROW(RegistryKey(HKEY_LOCAL_MACHINE, String(), false));
    EXPECT_NO_THROW(RegistryKey(HKEY_CLASSES_ROOT, String(), false));
    EXPECT_FALSE(std::filesystem::exists(Host::RegistryHive::MachineHiveFile()));
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
        const auto software = utf8(RegistryKey(root, u"Software", false).GetSubKeyNames());
        EXPECT_EQ(std::count(software.begin(), software.end(), "Absent"), 0);
        {
            const RegistryKey absent(root, u"Software\\Absent", false);
            String text;
            EXPECT_FALSE(absent.GetValue(u"Name", text));
            EXPECT_EQ(absent.GetSubKeyNames()->GetLength(), 0);
            EXPECT_EQ(absent.GetValueNames()->GetLength(), 0);
        }
        // As before the read: on Windows HKEY_LOCAL_MACHINE\Software holds
        // Classes (HKEY_CLASSES_ROOT) from the start.
        EXPECT_EQ(utf8(RegistryKey(root, u"Software", false).GetSubKeyNames()), software);
        {
            // The scope closes the writer before the read below.
            RegistryKey created(root, u"Software\\New\\Deep", true);
            created.SetValue(u"Name", String(u"v"));
        }
        String text;
        EXPECT_TRUE(RegistryKey(root, u"software\\new\\deep", false).GetValue(u"name", text));
        EXPECT_EQ(text, u"v");
    }
}

// GetValue into a String renders every kind. A number becomes decimal (4294967295 checks that it
// is unsigned), a list is joined with ';' and bytes become upper-case hex. An empty list or empty
// bytes give empty text. A missing name returns false and leaves the output as it was.
TEST_F(RegistryKeyTest, StringReadReportsEveryKind) {
    const std::uint8_t raw[] = {0x0A, 0xFF, 0x00};
    RegistryKey key(HKEY_LOCAL_MACHINE, String(), true);
    key.SetValue(u"Text", String(u"x"));
    key.SetValue(u"Number", std::uint32_t{4294967295U});
    key.SetValue(u"List", arrayOf({u"C:\\", u"D:\\"}));
    key.SetValue(u"EmptyList", StringArray());
    key.SetValue(u"Bytes", Byte(raw, sizeof raw));
    key.SetValue(u"NoBytes", Byte());
    struct Case {
        const char16_t* name;
        const char16_t* text;
    };
    const Case cases[] = {
        {u"Text", u"x"},     {u"Number", u"4294967295"}, {u"List", u"C:\\;D:\\"},
        {u"EmptyList", u""}, {u"Bytes", u"0AFF00"},      {u"NoBytes", u""},
    };
    for (const auto& c : cases) {
        String text(u"untouched");
        EXPECT_TRUE(key.GetValue(c.name, text)) << String(c.name).ToUtf8();
        EXPECT_EQ(text, c.text) << String(c.name).ToUtf8();
    }
    String text(u"untouched");
    EXPECT_FALSE(key.GetValue(u"Absent", text));
    EXPECT_EQ(text, u"untouched");
}

// Typed reads convert nothing: "5" stored as text does not read as a number. Reads of a list or
// bytes fail on text, number and absent values alike, and the outputs keep their prior contents.
TEST_F(RegistryKeyTest, TypedReadsOfAnotherKindFail) {
    RegistryKey key(HKEY_CURRENT_USER, String(), true);
    key.SetValue(u"Text", String(u"5"));
    key.SetValue(u"Number", std::uint32_t{5});
    std::uint32_t number = 99;
    StringArray list = arrayOf({u"keep"});
    Byte bytes;
    for (const char16_t* name : {u"Text", u"Absent"}) {
        EXPECT_FALSE(key.GetValue(name, number));
    }
    for (const char16_t* name : {u"Text", u"Number", u"Absent"}) {
        EXPECT_FALSE(key.GetValue(name, list));
        EXPECT_FALSE(key.GetValue(name, bytes));
    }
    EXPECT_EQ(number, 99U);
    EXPECT_EQ(list, arrayOf({u"keep"}));
}

// CreateSubKey and OpenSubKey change this key's own path and writability. A failed OpenSubKey
// leaves both as they were, and the path keeps the case as given.
TEST_F(RegistryKeyTest, SubKeysMoveTheKey) {
    RegistryKey key(HKEY_CURRENT_USER, String(), true);
    ASSERT_TRUE(key.CreateSubKey(u"Software\\Halden", true));
    EXPECT_EQ(key.GetPath(), u"Software\\Halden");
    EXPECT_EQ(key.GetRoot(), HKEY_CURRENT_USER);
    ASSERT_TRUE(key.CreateSubKey(u"Recorder", false));
    EXPECT_EQ(key.GetPath(), u"Software\\Halden\\Recorder");
    // CreateSubKey with false leaves the key read-only, so later writes and writable creates throw
    // UnauthorizedAccessException.
    EXPECT_FALSE(key.IsWritable());
    EXPECT_THROW(key.SetValue(u"x", std::uint32_t{1}), UnauthorizedAccessException);
    EXPECT_THROW(key.CreateSubKey(u"Deeper", true), UnauthorizedAccessException);

    RegistryKey top(HKEY_CURRENT_USER, u"SOFTWARE", false);
    EXPECT_FALSE(top.OpenSubKey(u"Absent", true));
    EXPECT_EQ(top.GetPath(), u"SOFTWARE");
    EXPECT_FALSE(top.IsWritable());
    ASSERT_TRUE(top.OpenSubKey(u"halden", true));
    EXPECT_EQ(top.GetPath(), u"SOFTWARE\\halden");
    EXPECT_TRUE(top.IsWritable());
    top.SetValue(u"Written", std::uint32_t{1});
    // top reached the same key as Software\Halden through other case, so it lists Recorder.
    EXPECT_EQ(utf8(top.GetSubKeyNames()), std::vector<std::string>{"Recorder"});
    EXPECT_EQ(utf8(top.GetValueNames()), std::vector<std::string>{"Written"});
}

// The machine hive gets Software before the token is limited. After that, writable opens of the
// machine or classes root throw, while read-only access still works. A writable OpenSubKey returns
// false and leaves the path at the root.
TEST_F(RegistryKeyTest, ALimitedTokenCannotWriteTheMachineHive) {
    RegistryKey(HKEY_LOCAL_MACHINE, String(), true).CreateSubKey(u"Software", true);
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n");
    // Where pins do not set the token (Windows), the test's environment answers it.
    std::optional<Halden::Qm::Testing::ScopedTokenElevation> limited;
    if (!Halden::Qm::Testing::kPinsSetHostFacts) {
        // Kept in an optional so that it is made only where needed and lasts until the test ends.
        limited.emplace(false);
    }
    EXPECT_THROW(RegistryKey(HKEY_LOCAL_MACHINE, u"Software", true), UnauthorizedAccessException);
    EXPECT_THROW(RegistryKey(HKEY_CLASSES_ROOT, String(), true), UnauthorizedAccessException);

    RegistryKey reader(HKEY_LOCAL_MACHINE, String(), false);
    EXPECT_THROW(reader.SetValue(u"x", String(u"y")), UnauthorizedAccessException);
    EXPECT_THROW(reader.CreateSubKey(u"Software", true), UnauthorizedAccessException);
    EXPECT_FALSE(reader.OpenSubKey(u"Software", true));
    EXPECT_EQ(reader.GetPath(), String());
    EXPECT_TRUE(reader.OpenSubKey(u"Software", false));

    // The user's own hive stays writable.
    RegistryKey(HKEY_CURRENT_USER, String(), true).SetValue(u"x", String(u"y"));
}

} // namespace
