// Names and sizes: the registry's limits hold at the hive and at the API, names
// that differ only in invalid code units stay distinct, and reading the largest
// value costs memory in proportion to it.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "System/Byte.h"
#include "System/Exception.h"
#include "System/String.h"
#include "System/Win32/RegistryKey.h"
#include "host/CaseFold.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "support/ChildPipe.h"
#include "support/Sanitizers.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm::System;
using Host::RegistryData;
using Host::RegistryHive;
using Win32::HKEY_CURRENT_USER;
using Win32::RegistryKey;
using Strings = std::vector<std::u16string>;
using Bytes = std::vector<std::uint8_t>;
using HiveLimitsTest = Halden::Qm::Testing::PrefixTest;

constexpr std::size_t kMiB = 1024 * 1024;

// count segments of one name, joined by backslashes (doubled where asked: an
// empty segment does not count).
std::u16string path(std::size_t count, const std::u16string& segment, bool doubled = false) {
    std::u16string joined;
    for (std::size_t index = 0; index < count; ++index) {
        joined += index == 0 ? u"" : (doubled ? u"\\\\" : u"\\");
        joined += segment;
    }
    return joined;
}

std::u16string repeated(std::size_t count, std::u16string_view unit) {
    std::u16string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += unit;
    }
    return text;
}

// Each case writes data to key\name: within the limits it comes back exactly;
// beyond them the write is InvalidArgument naming the hive and the limit,
// nothing is written, and reads find nothing under the name.
TEST_F(HiveLimitsTest, TheHiveWritesUpToTheLimitsAndRefusesBeyond) {
    struct Case {
        const char* name;
        std::u16string key;
        std::u16string value;
        std::function<RegistryData()> data;
        const char* limit; // in the refusal's message; nothing when allowed
    };
    const auto number = [] { return RegistryData(std::uint32_t{1}); };
    const auto units = [](std::size_t count) {
        return [count] { return RegistryData(std::u16string(count, u's')); };
    };
    const std::u16string pair = u"\U0001D11E"; // two code units
    const Case cases[] = {
        {"longest key name", u"K\\" + std::u16string(255, u'k'), u"v", number, nullptr},
        {"key name too long", u"K\\" + std::u16string(256, u'k'), u"v", number, "at most 255"},
        {"key name of pairs", u"K\\" + repeated(127, pair) + u"k", u"v", number, nullptr},
        {"key name of pairs too long", u"K\\" + repeated(128, pair), u"v", number, "at most 255"},
        {"deepest key", path(512, u"d"), u"v", number, nullptr},
        {"deepest key, empty segments ignored", u"\\" + path(512, u"e", true) + u"\\", u"v", number, nullptr},
        {"key too deep", path(513, u"d"), u"v", number, "at most 512"},
        {"longest value name", u"V", std::u16string(16'383, u'v'), number, nullptr},
        {"value name too long", u"V", std::u16string(16'384, u'v'), number, "at most 16383"},
        {"largest string", u"D", u"string", units(8 * kMiB), nullptr},
        {"string too large", u"D", u"string+", units(8 * kMiB + 1), "16777216"},
        {"largest list", u"D", u"list",
         [] { return RegistryData(Strings{std::u16string(8 * kMiB - 1, u'l')}); }, nullptr},
        {"list too large", u"D", u"list+",
         [] {
             return RegistryData(Strings{std::u16string(8 * kMiB - 1, u'l'), u""});
         },
         "16777216"},
        {"largest bytes", u"D", u"bytes", [] { return RegistryData(Bytes(16 * kMiB, 0xB5)); }, nullptr},
        {"bytes too large", u"D", u"bytes+", [] { return RegistryData(Bytes(16 * kMiB + 1, 0xB5)); },
         "16777216"},
    };
    const auto file = m_prefix.Path() / "hive.db";
    const auto hive = RegistryHive::OpenFile(file, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistryData data = c.data();
        std::optional<Host::HostError> refusal;
        try {
            hive->SetValue(c.key, c.value, data);
        } catch (const Host::HostError& error) {
            refusal = error;
        }
        if (c.limit == nullptr) {
            ASSERT_FALSE(refusal.has_value()) << refusal->what();
            EXPECT_TRUE(RegistryHive::OpenFile(file, false)->GetValue(c.key, c.value) == data);
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->Kind(), Host::HostErrorKind::InvalidArgument);
        const std::string message = refusal->what();
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.limit), std::string::npos) << message;
        EXPECT_FALSE(hive->GetValue(c.key, c.value).has_value());
        EXPECT_FALSE(hive->KeyExists(c.key) && c.key != u"D" && c.key != u"V");
        EXPECT_FALSE(hive->DeleteValue(c.key, c.value));
    }
    // A refused key is refused by CreateKey as well.
    EXPECT_THROW(hive->CreateKey(path(513, u"c")), Host::HostError);
    EXPECT_FALSE(hive->KeyExists(u"c"));
}

// At the API the limits are ArgumentExceptions; a read-only open of a name
// beyond them finds nothing.
TEST_F(HiveLimitsTest, TheApiRefusesBeyondTheLimitsWithArgumentException) {
    RegistryKey key(HKEY_CURRENT_USER, u"Software\\Limits", true);
    const String longName(std::u16string(256, u'k'));
    EXPECT_THROW(key.CreateSubKey(longName, true), ArgumentException);
    EXPECT_EQ(key.GetPath(), u"Software\\Limits");
    EXPECT_THROW(RegistryKey(HKEY_CURRENT_USER, String(path(513, u"d")), true), ArgumentException);
    EXPECT_THROW(key.SetValue(String(std::u16string(16'384, u'v')), std::uint32_t{1}), ArgumentException);
    const Bytes tooLarge(16 * kMiB + 1, 0x01);
    EXPECT_THROW(key.SetValue(u"Large", Byte(tooLarge.data(), tooLarge.size())), ArgumentException);

    EXPECT_FALSE(key.OpenSubKey(longName, false));
    String text;
    EXPECT_FALSE(RegistryKey(HKEY_CURRENT_USER, String(path(513, u"d")), false).GetValue(u"x", text));
    EXPECT_EQ(key.GetValueNames()->Items().size(), 0U);
    EXPECT_EQ(key.GetSubKeyNames()->Items().size(), 0U);
}

// The key cache shares one map between paths as given and folded paths, and
// resolving a path folds it whole: sound only if folding keeps every length and
// a folded name folds to itself. Checked for every code point, lone surrogates
// included.
TEST(HiveNames, FoldingKeepsLengthsAndIsStable) {
    int failures = 0;
    for (char32_t codePoint = 0; codePoint <= 0x10FFFF && failures < 10; ++codePoint) {
        std::u16string text;
        if (codePoint < 0x10000) {
            text.push_back(static_cast<char16_t>(codePoint));
        } else {
            text.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
        }
        const std::u16string folded = Host::FoldCase(text);
        if (folded.size() != text.size() || Host::FoldCase(folded) != folded) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(codePoint);
            ++failures;
        }
    }
}

// Names that differ only in unpaired surrogates or a replacement character are
// different keys and values, in the hive, its key cache and through the API;
// case still folds around them.
TEST_F(HiveLimitsTest, NamesThatDifferOnlyInInvalidUnitsStayDistinct) {
    const std::u16string names[] = {
        u"n",
        std::u16string{u'n', char16_t(0xD800)},
        std::u16string{u'n', char16_t(0xD801)},
        std::u16string{u'n', char16_t(0xDC00)},
        std::u16string{u'n', char16_t(0xDC00), char16_t(0xD800)}, // trail then lead: two lone units
        std::u16string{u'n', char16_t(0xD800), char16_t(0xDC00)}, // a valid pair
        u"n\uFFFD",
        std::u16string{u'n', char16_t(0xD800), u'\\', char16_t(0xDC00)}, // a pair split by the separator
    };
    const auto hive = RegistryHive::OpenUser();
    for (std::uint32_t index = 0; index < std::size(names); ++index) {
        hive->SetValue(u"Names\\" + names[index], names[index], index);
        RegistryKey(HKEY_CURRENT_USER, String(u"Api\\" + names[index]), true)
            .SetValue(String(names[index]), index);
    }
    // Read back in the other order, with the letter's case changed, through a
    // fresh reader and through the hive whose cache holds every path.
    const auto reader = RegistryHive::OpenFile(
        m_prefix.Path() / "registry" / "users" / std::to_string(geteuid()) / "user.db", false);
    for (std::uint32_t index = std::size(names); index-- > 0;) {
        std::u16string upper = names[index];
        upper[0] = u'N';
        SCOPED_TRACE(index);
        for (const auto* source : {hive.get(), reader.get()}) {
            EXPECT_EQ(source->GetValue(u"names\\" + upper, upper), RegistryData(index));
            EXPECT_EQ(source->GetValue(u"NAMES\\" + names[index], names[index]), RegistryData(index));
        }
        std::uint32_t number = 0;
        EXPECT_TRUE(
            RegistryKey(HKEY_CURRENT_USER, String(u"api\\" + upper), false).GetValue(String(upper), number));
        EXPECT_EQ(number, index);
    }
    // The split pair made a key "n\xD800" with a subkey "\xDC00".
    EXPECT_EQ(hive->SubKeyNames(u"Names").size(), std::size(names) - 1);
    EXPECT_EQ(hive->SubKeyNames(u"Names\\" + names[1]), Strings{std::u16string(1, char16_t(0xDC00))});
}

// Peak memory of the calling process above what it used before body. Large
// blocks are mapped and unmapped on their own, and the heap is trimmed first,
// so that the peak counts what body held, not memory freed before it.
std::size_t peakGrowthOf(const std::function<void()>& body) {
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::malloc_trim(0);
    const auto statusValue = [](const char* field) -> std::size_t {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with(field)) {
                return std::stoul(line.substr(std::string(field).size())) * 1024;
            }
        }
        return 0;
    };
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
    const std::size_t before = statusValue("VmRSS:");
    body();
    return statusValue("VmHWM:") - before;
}

// The largest value of each kind is read in a fresh process, in every form the
// API gives it: the peak memory is the database's copy and the result (for
// bytes as text, four bytes a byte). A small value or the names beside the
// large ones cost next to nothing.
TEST_F(HiveLimitsTest, ReadingTheLargestValueCostsAFewTimesItsSize) {
    if (Halden::Qm::Testing::kAddressSanitizer) {
        GTEST_SKIP() << "resident memory is measured without the address sanitizer";
    }
    if (!std::ofstream("/proc/self/clear_refs")) {
        GTEST_SKIP() << "the peak memory cannot be reset here";
    }
    const auto hive = RegistryHive::OpenUser();
    hive->SetValue(u"Large", u"bytes", Bytes(16 * kMiB, 0x5A));
    hive->SetValue(u"Large", u"string", std::u16string(8 * kMiB, u's'));
    hive->SetValue(u"Large", u"list", Strings(8, std::u16string(kMiB - 1, u'l')));
    hive->SetValue(u"Large", u"small", std::uint32_t{1});
    hive->SetValue(u"Other", u"small", std::uint32_t{1});
    struct Case {
        const char* name;
        std::function<void(const RegistryKey&)> read;
        std::size_t mebibytes; // the bound: a few times the value, with room for the allocator
    };
    const Case cases[] = {
        {"bytes",
         [](const RegistryKey& key) {
             Byte value;
             key.GetValue(u"bytes", value);
         },
         56},
        {"bytes as text",
         [](const RegistryKey& key) {
             String value;
             key.GetValue(u"bytes", value);
         },
         120},
        {"string",
         [](const RegistryKey& key) {
             String value;
             key.GetValue(u"string", value);
         },
         56},
        {"list",
         [](const RegistryKey& key) {
             StringArray value;
             key.GetValue(u"list", value);
         },
         64},
        {"a small value beside them",
         [](const RegistryKey& key) {
             std::uint32_t value;
             key.GetValue(u"small", value);
         },
         4},
        {"the names", [](const RegistryKey& key) { key.GetValueNames(); }, 4},
    };
    for (const auto& c : cases) {
        const std::string report = Halden::Qm::Testing::ReportFromChild([&] {
            // The connection is opened, and its schema read, before the count.
            std::uint32_t other = 0;
            RegistryKey(HKEY_CURRENT_USER, u"Other", false).GetValue(u"small", other);
            const RegistryKey key(HKEY_CURRENT_USER, u"Large", false);
            return std::to_string(peakGrowthOf([&] { c.read(key); }));
        });
        const std::size_t growth = std::stoul(report);
        EXPECT_LE(growth, c.mebibytes * kMiB) << c.name << ": " << growth / kMiB << " MiB";
    }
}

} // namespace
