/*
 * Tests the Windows registry hive against the real HKEY_CURRENT_USER, writing through a writable
 * hive from MakeWindowsRegistryHive and checking the result both through hives (often a second,
 * read-only instance) and through direct Win32 calls (raw, writeRaw) that bypass the library. The
 * fixture gives each test its own key path, built from the process id and the test name, and
 * deletes it before and after the test. failureOf turns a thrown HostError into its kind, so
 * refusals can be compared with EXPECT_EQ. The tests cover round trips of each RegistryData kind
 * with their stored bytes, values left by other programs, name case, path spelling, size limits,
 * read-only refusal, and reads racing writes.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "host/windows/WideText.h"
#include "host/windows/WindowsRegistryHive.h"

namespace {

using Halden::Qm::System::Host::HiveName;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::kMaxKeyDepth;
using Halden::Qm::System::Host::kMaxKeyNameUnits;
using Halden::Qm::System::Host::kMaxValueBytes;
using Halden::Qm::System::Host::kMaxValueNameUnits;
using Halden::Qm::System::Host::MakeWindowsRegistryHive;
using Halden::Qm::System::Host::RegistryData;
using Halden::Qm::System::Host::RegistryHive;
using Halden::Qm::System::Host::Windows::FromWide;
using Halden::Qm::System::Host::Windows::Wide;
using Strings = std::vector<std::u16string>;
using Bytes = std::vector<std::uint8_t>;

// Returns the kind of the HostError the body throws, or nullopt when the body returns normally;
// any other exception escapes and fails the test.
std::optional<HostErrorKind> failureOf(const auto& body) {
    try {
        body();
    } catch (const HostError& error) {
        return error.Kind();
    }
    return std::nullopt;
}

// Appends the number in decimal, e.g. numbered(u"value", 12) gives u"value12"; it goes through
// std::to_wstring and FromWide because the standard library has no char16_t form of to_string.
std::u16string numbered(const char16_t* stem, std::size_t number) {
    return stem + FromWide(std::to_wstring(number));
}

// Each test works below a key of HKEY_CURRENT_USER of its own (the process id
// and the test's name), removed again afterwards, so tests may run at once in
// one prefix.
class WindowsRegistryHiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The test name is widened one char at a time, which keeps its text only while the name is
        // ASCII, as gtest test identifiers are.
        m_base = u"Software\\Halden Tests\\" + numbered(u"p", GetCurrentProcessId()) + u"-" +
                 std::u16string(test.begin(), test.end());
        // Deleting before the hive is made clears whatever a crashed earlier run with the same
        // process id and test name left behind.
        removeBase();
        // The true opens the hive for writing; the false form is shown to refuse every write in
        // AHiveOpenForReadingRefusesEveryWrite.
        m_hive = MakeWindowsRegistryHive(HiveName::User, true);
    }
    void TearDown() override { removeBase(); }

    // The result is ignored because the key is normally absent, as in every SetUp.
    void removeBase() { RegDeleteTreeW(HKEY_CURRENT_USER, Wide(m_base)); }

    // Joins a sub path under m_base with one backslash, e.g. at(u"Kinds") gives m_base +
    // u"\\Kinds".
    std::u16string at(std::u16string_view sub) const { return m_base + u"\\" + std::u16string(sub); }

    // The type and bytes the registry itself holds.
    std::pair<DWORD, Bytes> raw(std::u16string_view sub, const std::u16string& name) const {
        // Reads the value twice: first with a null buffer to learn its size, then into a buffer of
        // that size.
        DWORD type = 0;
        DWORD size = 0;
        const std::u16string path = at(sub);
        // RRF_RT_ANY accepts every value type, and RRF_NOEXPAND keeps a REG_EXPAND_SZ value's text
        // as stored, so the bytes compared are the registry's own.
        EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, Wide(path), Wide(name), RRF_RT_ANY | RRF_NOEXPAND, &type,
                               nullptr, &size),
                  ERROR_SUCCESS);
        // 16 spare bytes beyond the reported size; size is then set to the buffer's capacity, as
        // RegGetValueW expects, and comes back as the count it wrote.
        Bytes bytes(size + 16);
        size = static_cast<DWORD>(bytes.size());
        EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, Wide(path), Wide(name), RRF_RT_ANY | RRF_NOEXPAND, &type,
                               bytes.data(), &size),
                  ERROR_SUCCESS);
        // Trims the spare bytes so only what the registry returned is compared.
        bytes.resize(size);
        return {type, bytes};
    }

    // Writes type and bytes with plain Win32 calls, as another program would, creating the key if
    // needed with only KEY_SET_VALUE access.
    void writeRaw(std::u16string_view sub, const std::u16string& name, DWORD type, const Bytes& bytes) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Wide(at(sub)), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // An empty vector's data() may be null, so a static byte is passed instead; with a size of
        // 0 nothing is read from it.
        static const BYTE none = 0;
        EXPECT_EQ(RegSetValueExW(key, Wide(name), 0, type, bytes.empty() ? &none : bytes.data(),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::u16string m_base;
    std::shared_ptr<RegistryHive> m_hive;
};

// Encodes each code unit low byte first, e.g. u'\x5678' becomes 0x78, 0x56, turning the expected
// units of a case into the bytes the registry should hold.
Bytes utf16le(std::u16string_view text) {
    Bytes bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

TEST_F(WindowsRegistryHiveTest, ValuesOfEveryKindComeBackExactlyAndAreStoredAsTheRegistryStoresThem) {
    struct Case {
        RegistryData data;
        DWORD type;
        // Strings store one NUL after their text; a list stores each string with its NUL and then
        // one more, so Strings{} stores a single NUL and Strings{u""} two.
        std::u16string_view stored; // the registry's bytes, as UTF-16 units (bytes: empty, not compared)
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {std::u16string(), REG_SZ, u"\0"sv},
        {std::u16string(u"Recorded TV"), REG_SZ, u"Recorded TV\0"sv},
        {std::u16string(u"a\0b", 3), REG_SZ, u"a\0b\0"sv},
        {std::u16string(u"a\0", 2), REG_SZ, u"a\0\0"sv}, // a NUL of its own at the end stays
        {std::u16string(u"x\xDC00y"), REG_SZ, u"x\xDC00y\0"sv},
        {std::u16string(u"日本語 \U0001F4FA"), REG_SZ, u"日本語 \U0001F4FA\0"sv},
        {std::uint32_t{0}, REG_DWORD, u"\0\0"sv},
        {std::uint32_t{0x12345678U}, REG_DWORD, u"\x5678\x1234"sv},
        {std::uint32_t{0xFFFFFFFFU}, REG_DWORD, u"\xFFFF\xFFFF"sv},
        {Strings{}, REG_MULTI_SZ, u"\0"sv},
        {Strings{u""}, REG_MULTI_SZ, u"\0\0"sv},
        {Strings{u"a", u""}, REG_MULTI_SZ, u"a\0\0\0"sv},
        {Strings{u"C:\\", u"", u"D:\\Video"}, REG_MULTI_SZ, u"C:\\\0\0D:\\Video\0\0"sv},
        {Bytes{}, REG_BINARY, u""sv},
        {Bytes{0x00, 0xFF, 0x00, 0x7F, 0x01}, REG_BINARY, u""sv},
        {Bytes(100'000, 0xA5), REG_BINARY, u""sv},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        m_hive->SetValue(at(u"Kinds"), numbered(u"value", index), cases[index].data);
    }
    // Reading through a second hive opened only for reading checks what was stored, not what the
    // writing instance holds.
    const auto reader = MakeWindowsRegistryHive(HiveName::User, false);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        const std::u16string name = numbered(u"value", index);
        EXPECT_EQ(reader->GetValue(at(u"Kinds"), name), std::optional<RegistryData>(c.data)) << index;
        const auto [type, bytes] = raw(u"Kinds", name);
        EXPECT_EQ(type, c.type) << index;
        const auto* data = std::get_if<Bytes>(&c.data);
        // Binary cases compare with their own bytes, as their stored text is empty; the others
        // compare with utf16le of stored, e.g. 0x12345678 stored as units 0x5678, 0x1234 gives
        // bytes 78 56 34 12, the little-endian DWORD.
        EXPECT_EQ(bytes, data != nullptr ? *data : utf16le(c.stored)) << index;
    }
}

// What programs other than this library may leave in the registry.
TEST_F(WindowsRegistryHiveTest, ValuesWrittenByOthersReadAsTheirKindOrTheirBytes) {
    struct Case {
        const char* what;
        DWORD type;
        Bytes stored;
        RegistryData read;
    };
    // Strings lose one trailing NUL and an odd last byte; REG_QWORD, a two-byte REG_DWORD,
    // REG_DWORD_BIG_ENDIAN and REG_NONE come back as their raw bytes rather than as a number.
    const Case cases[] = {
        {"a string without its terminator", REG_SZ, utf16le(u"abc"), std::u16string(u"abc")},
        {"a string with two terminators keeps one NUL", REG_SZ, utf16le(std::u16string(u"ab\0\0", 4)),
         std::u16string(u"ab\0", 3)},
        {"an odd last byte is no code unit", REG_SZ, Bytes{'a', 0, 'b', 0, 'c'}, std::u16string(u"ab")},
        {"an empty string without anything", REG_SZ, Bytes{}, std::u16string()},
        {"an expandable string, unexpanded", REG_EXPAND_SZ, utf16le(std::u16string(u"%TEMP%\\x\0", 9)),
         std::u16string(u"%TEMP%\\x")},
        {"a list without its list terminator", REG_MULTI_SZ, utf16le(std::u16string(u"a\0b\0", 4)),
         Strings{u"a", u"b"}},
        {"a list without any terminator", REG_MULTI_SZ, utf16le(u"a"), Strings{u"a"}},
        {"an empty list without anything", REG_MULTI_SZ, Bytes{}, Strings{}},
        {"a 64-bit number", REG_QWORD, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
        {"a number of two bytes", REG_DWORD, Bytes{1, 2}, Bytes{1, 2}},
        {"a big-endian number", REG_DWORD_BIG_ENDIAN, Bytes{0, 0, 0, 9}, Bytes{0, 0, 0, 9}},
        {"no kind", REG_NONE, Bytes{}, Bytes{}},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        writeRaw(u"Others", numbered(u"value", index), cases[index].type, cases[index].stored);
    }
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        EXPECT_EQ(m_hive->GetValue(at(u"Others"), numbered(u"value", index)),
                  std::optional<RegistryData>(cases[index].read))
            << cases[index].what;
    }
}

TEST_F(WindowsRegistryHiveTest, AValueWrittenAgainTakesItsNewKind) {
    m_hive->SetValue(at(u"Kinds"), u"Changing", std::u16string(u"text"));
    m_hive->SetValue(at(u"Kinds"), u"Changing", std::uint32_t{5});
    // The lower-case name finds the value written as "Changing", since registry value names
    // compare without case.
    EXPECT_EQ(m_hive->GetValue(at(u"Kinds"), u"changing"), std::optional<RegistryData>(std::uint32_t{5}));
    EXPECT_EQ(raw(u"Kinds", u"Changing").first, DWORD{REG_DWORD});
    // Changed by another program, to a kind of the registry's own.
    writeRaw(u"Kinds", u"Changing", REG_QWORD, Bytes(8, 1));
    // A REG_QWORD written from outside comes back as its eight raw bytes.
    EXPECT_EQ(m_hive->GetValue(at(u"Kinds"), u"Changing"), std::optional<RegistryData>(Bytes(8, 1)));
    m_hive->SetValue(at(u"Kinds"), u"Changing", Strings{u"x"});
    EXPECT_EQ(m_hive->GetValue(at(u"Kinds"), u"Changing"), std::optional<RegistryData>(Strings{u"x"}));
    // Four writes of three kinds leave one value, still spelled as first written.
    EXPECT_EQ(m_hive->ValueNames(at(u"Kinds")), Strings{u"Changing"});
}

TEST_F(WindowsRegistryHiveTest, KeysValuesEnumerationAndDeletion) {
    // An empty path and one of separators alone both name the hive's root.
    EXPECT_TRUE(m_hive->KeyExists(u""));
    EXPECT_TRUE(m_hive->KeyExists(u"\\\\"));
    m_hive->CreateKey(u"\\"); // the root, there already
    EXPECT_FALSE(m_hive->KeyExists(at(u"Software")));
    // Leading, doubled and trailing backslashes are dropped, and every missing key on the way is
    // created.
    m_hive->CreateKey(u"\\" + m_base + u"\\\\Halden Corporation\\Deep\\");
    EXPECT_TRUE(m_hive->KeyExists(at(u"Halden Corporation")));
    EXPECT_TRUE(m_hive->KeyExists(at(u"HALDEN CORPORATION\\deep")));
    EXPECT_TRUE(m_hive->KeyExists(at(u"\\\\Halden Corporation\\\\Deep\\")));

    m_hive->CreateKey(at(u"Second"));
    // SetValue creates the keys Third and Third\Below it needs, which is why SubKeyNames then
    // lists Third.
    m_hive->SetValue(at(u"Third\\Below"), u"", std::u16string(u"default"));
    Strings keys = m_hive->SubKeyNames(m_base);
    // Sorted before comparing, because the order of the enumeration is not relied on.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (Strings{u"Halden Corporation", u"Second", u"Third"}));
    EXPECT_EQ(m_hive->SubKeyNames(at(u"Second")), Strings{});

    const std::u16string key = at(u"Halden Corporation");
    m_hive->SetValue(key, u"Number", std::uint32_t{1});
    m_hive->SetValue(key, u"Text", std::u16string(u"t"));
    m_hive->SetValue(key, u"", std::u16string(u"default"));
    Strings values = m_hive->ValueNames(key);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (Strings{u"", u"Number", u"Text"}));
    // The key path also matches without case.
    EXPECT_EQ(m_hive->GetValue(at(u"third\\below"), u""),
              std::optional<RegistryData>(std::u16string(u"default")));

    // Absent keys and values are nothing, never an error.
    EXPECT_EQ(m_hive->GetValue(at(u"Absent"), u"x"), std::nullopt);
    EXPECT_EQ(m_hive->GetValue(key, u"Absent"), std::nullopt);
    EXPECT_EQ(m_hive->SubKeyNames(at(u"Absent")), Strings{});
    EXPECT_EQ(m_hive->ValueNames(at(u"Absent")), Strings{});

    // True only when a value was removed: the second delete and one under an absent key report
    // false rather than throwing.
    EXPECT_TRUE(m_hive->DeleteValue(key, u"NUMBER"));
    EXPECT_FALSE(m_hive->DeleteValue(key, u"Number"));
    EXPECT_FALSE(m_hive->DeleteValue(at(u"Absent"), u"Number"));
    EXPECT_EQ(m_hive->GetValue(key, u"Number"), std::nullopt);
    // Removing a value leaves its key in place.
    EXPECT_TRUE(m_hive->KeyExists(key));
}

TEST_F(WindowsRegistryHiveTest, WritesBeyondTheLimitsAreRefusedAndReadsThereFindNothing) {
    const std::u16string longSegment(kMaxKeyNameUnits + 1, u'k');
    std::u16string deepPath = m_base;
    // kMaxKeyDepth segments below m_base, which adds its own three (Software, Halden Tests, the
    // per-test key), so the path is deeper than the limit.
    for (std::size_t level = 0; level < kMaxKeyDepth; ++level) {
        deepPath += u"\\d";
    }
    const std::u16string longName(kMaxValueNameUnits + 1, u'n');
    // kMaxValueBytes / 2 + 1 UTF-16 units take kMaxValueBytes + 2 bytes before any terminator, two
    // past the limit.
    const RegistryData tooLarge = std::u16string(kMaxValueBytes / 2 + 1, u'x');
    struct Case {
        const char* what;
        std::u16string key;
        std::u16string name;
        RegistryData data;
    };
    const Case cases[] = {
        {"a key name too long", at(longSegment), u"v", std::uint32_t{1}},
        {"a key path too deep", deepPath, u"v", std::uint32_t{1}},
        {"a value name too long", at(u"Limits"), longName, std::uint32_t{1}},
        {"data too large", at(u"Limits"), u"v", tooLarge},
        {"a NUL inside a value name", at(u"Limits"), std::u16string(u"a\0b", 3), std::uint32_t{1}},
    };
    for (const auto& c : cases) {
        // Every case is refused with InvalidArgument, and the same key and name then read as
        // nothing and delete as false, without throwing.
        EXPECT_EQ(failureOf([&] { m_hive->SetValue(c.key, c.name, c.data); }), HostErrorKind::InvalidArgument)
            << c.what;
        EXPECT_EQ(m_hive->GetValue(c.key, c.name), std::nullopt) << c.what;
        EXPECT_FALSE(m_hive->DeleteValue(c.key, c.name)) << c.what;
    }
    EXPECT_EQ(failureOf([&] { m_hive->CreateKey(at(longSegment)); }), HostErrorKind::InvalidArgument);
    EXPECT_EQ(failureOf([&] { m_hive->CreateKey(deepPath); }), HostErrorKind::InvalidArgument);
    EXPECT_FALSE(m_hive->KeyExists(at(longSegment)));
    EXPECT_EQ(m_hive->SubKeyNames(deepPath), Strings{});
    // No key was created by the refused writes, so the checks run before anything is made.
    EXPECT_FALSE(m_hive->KeyExists(at(u"Limits"))); // nothing was made on the way
    // Right at the limits, everything is written.
    const std::u16string longest(kMaxKeyNameUnits, u'k');
    // At exactly kMaxKeyNameUnits and kMaxValueNameUnits the write, the read and the enumeration
    // all succeed.
    m_hive->SetValue(at(longest), std::u16string(kMaxValueNameUnits, u'n'), std::uint32_t{2});
    EXPECT_EQ(m_hive->GetValue(at(longest), std::u16string(kMaxValueNameUnits, u'n')),
              std::optional<RegistryData>(std::uint32_t{2}));
    EXPECT_EQ(m_hive->ValueNames(at(longest)), Strings{std::u16string(kMaxValueNameUnits, u'n')});
}

TEST_F(WindowsRegistryHiveTest, AHiveOpenForReadingRefusesEveryWrite) {
    m_hive->SetValue(at(u"Kept"), u"v", std::uint32_t{3});
    // Both the user and the machine hive, opened only for reading, throw AccessDenied on each kind
    // of write.
    for (const HiveName name : {HiveName::User, HiveName::Machine}) {
        const auto reader = MakeWindowsRegistryHive(name, false);
        EXPECT_EQ(failureOf([&] { reader->SetValue(at(u"Kept"), u"v", std::uint32_t{4}); }),
                  HostErrorKind::AccessDenied);
        EXPECT_EQ(failureOf([&] { reader->CreateKey(at(u"New")); }), HostErrorKind::AccessDenied);
        EXPECT_EQ(failureOf([&] { reader->DeleteValue(at(u"Kept"), u"v"); }), HostErrorKind::AccessDenied);
        // The refused CreateKey left no key behind.
        EXPECT_FALSE(reader->KeyExists(at(u"New")));
    }
    const auto reader = MakeWindowsRegistryHive(HiveName::User, false);
    // A read-only hive still reads what the writable one stored.
    EXPECT_EQ(reader->GetValue(at(u"Kept"), u"v"), std::optional<RegistryData>(std::uint32_t{3}));
    EXPECT_TRUE(MakeWindowsRegistryHive(HiveName::Machine, false)->KeyExists(u"Software"));
}

// A value that grows or shrinks between the size the system gives and the read
// is read again: every read is one whole value, never a cut one.
TEST_F(WindowsRegistryHiveTest, AValueChangingDuringReadsIsAlwaysReadWhole) {
    const RegistryData small = Bytes(16, 1);
    // 16 and 70,000 bytes, so the size changes with each write the writer makes.
    const RegistryData large = Bytes(70'000, 2);
    m_hive->SetValue(at(u"Race"), u"v", small);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int round = 0; round < 300; ++round) {
            // Alternates 300 times, ending on small since round 299 is odd.
            m_hive->SetValue(at(u"Race"), u"v", round % 2 == 0 ? large : small);
        }
        done = true;
    });
    int reads = 0;
    // Keeps reading until the writer is done and at least ten reads have been made.
    while (!done || reads < 10) {
        const auto read = m_hive->GetValue(at(u"Race"), u"v");
        // A missing or cut value equals neither, and stops the test at once.
        ASSERT_TRUE(read == small || read == large);
        ++reads;
    }
    writer.join();
}

} // namespace
