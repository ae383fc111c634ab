// The real service holds requests to the registry's limits before it touches
// the hive, and records every name distinctly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "System/String.h"
#include "host/RegistryHive.h"
#include "host/RegistryWriterClient.h"
#include "host/RegistryWriterProtocol.h"
#include "support/RegistryWriterFixture.h"

namespace {

namespace Host = Halden::Qm::System::Host;
namespace Protocol = Host::WriterProtocol;
namespace Win32 = Halden::Qm::System::Win32;
using Halden::Qm::Testing::kLumen;
using Halden::Qm::Testing::numberVariant;
using Host::RegistryData;
using Host::RegistryHive;
using Host::Variant;

class RegistryWriterLimitsTest : public Halden::Qm::Testing::RegistryWriterFixture {};

// A key path below kLumen with segments more levels of the given name.
std::u16string deeper(std::size_t segments, const std::u16string& name) {
    // Each segment is appended with a leading backslash, so deeper(2, u"d") gives kLumen followed
    // by \d\d, two levels below it.
    std::u16string path(kLumen);
    for (std::size_t i = 0; i < segments; ++i) {
        path += u'\\' + name;
    }
    return path;
}

// Fills the data with one repeated byte, so calling it again with the same size rebuilds the
// expected data for the hive comparison.
Variant bytesOf(std::size_t size) {
    Variant variant;
    variant.vt = Host::VT_ARRAY | Host::VT_UI1;
    variant.bytes.assign(size, 0x5A);
    return variant;
}

// All cases run in order against one running service, one hive and one audit log.
TEST_F(RegistryWriterLimitsTest, RequestsOverTheRegistrysLimitsAreInvalid) {
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    // kLumen is three levels deep: Software\Halden Corporation\Lumen.
    const std::size_t lumenDepth = 3;
    // A key name one unit longer than this, 256 units, is the first the service must refuse.
    const std::u16string longestName(Protocol::kMaxKeyNameUnits, u'n');
    struct Case {
        const char* name;
        bool classesRoot;
        std::u16string key;
        bool setsValue;
        std::u16string valueName;
        std::size_t dataBytes;
        bool allowed;
        const char* reason;
    };
    // Each limit is tried at its edge and one step past it. Classes depth: deeper(kMaxKeyDepth -
    // 4) is kMaxKeyDepth - 1 levels under HKCR. Software\Classes adds two in the hive, giving
    // kMaxKeyDepth + 1. So it is refused, where the same path under HKLM would pass.
    const Case cases[] = {
        {"longest key name", false, deeper(1, longestName), false, {}, 0, true, nullptr},
        {"key name too long",
         false,
         deeper(1, longestName + u"n"),
         false,
         {},
         0,
         false,
         "a key name is longer than 255 units"},
        {"deepest key",
         false,
         deeper(Protocol::kMaxKeyDepth - lumenDepth, u"d"),
         false,
         {},
         0,
         true,
         nullptr},
        {"key too deep",
         false,
         deeper(Protocol::kMaxKeyDepth - lumenDepth + 1, u"d"),
         false,
         {},
         0,
         false,
         "the key lies deeper than 512 levels"},
        // HKCR X is Software\Classes\X in the hive: two levels more.
        {"classes key too deep",
         true,
         deeper(Protocol::kMaxKeyDepth - lumenDepth - 1, u"c"),
         false,
         {},
         0,
         false,
         "the key lies deeper than 512 levels"},
        {"longest value name", false, std::u16string(kLumen), true,
         std::u16string(Protocol::kMaxNameUnits, u'v'), 4, true, nullptr},
        {"largest value", false, std::u16string(kLumen), true, u"Largest", Protocol::kMaxValueDataBytes, true,
         nullptr},
        {"value too large", false, std::u16string(kLumen), true, u"Too large",
         Protocol::kMaxValueDataBytes + 1, false, "the value's data is larger than 16777216 bytes"},
    };
    for (const auto& c : cases) {
        Win32::HRESULT result = Win32::E_FAIL;
        // Value cases always write under HKLM; classesRoot only chooses which create call a key
        // case uses.
        if (c.setsValue) {
            result = writer->SetLocalMachineValue(c.key, c.valueName, bytesOf(c.dataBytes));
        } else {
            result =
                c.classesRoot ? writer->CreateClassesRootKey(c.key) : writer->CreateLocalMachineKey(c.key);
        }
        const auto hive = RegistryHive::OpenMachine(false);
        // Classes-root keys are looked for at their place in the machine hive, under
        // Software\Classes.
        const std::u16string hiveKey = c.classesRoot ? u"Software\\Classes\\" + c.key : c.key;
        if (c.allowed) {
            EXPECT_EQ(result, Win32::S_OK) << c.name;
            EXPECT_TRUE(c.setsValue
                            ? hive->GetValue(hiveKey, c.valueName) == RegistryData(bytesOf(c.dataBytes).bytes)
                            : hive->KeyExists(hiveKey))
                << c.name;
        } else {
            EXPECT_EQ(result, Host::E_INVALIDARG) << c.name;
            // Looked for from its parent: the hive refuses to look up a name over its limits.
            const auto split = hiveKey.rfind(u'\\');
            const auto names = hive->SubKeyNames(hiveKey.substr(0, split));
            EXPECT_FALSE(c.setsValue ? hive->GetValue(hiveKey, c.valueName).has_value()
                                     : std::find(names.begin(), names.end(), hiveKey.substr(split + 1)) !=
                                           names.end())
                << c.name;
            // Both depth cases share one reason, so the root part keeps each match down to a
            // single line; on any other count the whole audit is printed.
            EXPECT_EQ(AuditLines({c.classesRoot ? "root=HKCR" : "root=HKLM", "outcome=invalid",
                                  std::string("reason=\"") + c.reason + "\""})
                          .size(),
                      1U)
                << c.name << "\n"
                << Audit();
        }
    }
}

// Names that differ only in a lone surrogate, a replacement character or a
// hidden character are distinct values, and so are their audit lines.
TEST_F(RegistryWriterLimitsTest, NamesReachTheAuditLogDistinctly) {
    StartService();
    const auto writer = Host::CreateRegistryWriter();
    ASSERT_NE(writer, nullptr);
    const struct {
        std::u16string name;
        std::string shown;
    } cases[] = {
        {std::u16string{u'a', char16_t(0xD800)}, R"(value="a\uD800")"},
        {std::u16string{u'a', char16_t(0xDC00)}, R"(value="a\uDC00")"},
        {u"a\uFFFD", "value=\"a\xEF\xBF\xBD\""},
        {u"a\x01", R"(value="a\x01")"},
        {u"a\u202E", R"(value="a\u202E")"},
        {u"a", R"(value="a")"},
    };
    // Each name gets its own number, 1 to 6. If two names landed on one stored value, the later
    // write would replace it and the earlier name would read back the wrong number.
    std::uint32_t number = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(writer->SetLocalMachineValue(kLumen, c.name, numberVariant(++number)), Win32::S_OK)
            << c.shown;
    }
    // Reset so the second loop's ++number pairs each name again with the number written for it.
    number = 0;
    const auto hive = RegistryHive::OpenMachine(false);
    for (const auto& c : cases) {
        EXPECT_EQ(hive->GetValue(kLumen, c.name), RegistryData(++number)) << c.shown;
        // The pattern includes the closing quote, so value="a" cannot match a longer name such as
        // value="a\x01". Lone surrogates and hidden characters must appear as escapes, while the
        // replacement character is logged as its own UTF-8 bytes.
        EXPECT_EQ(AuditLines({c.shown + " outcome=accepted"}).size(), 1U) << c.shown << "\n" << Audit();
    }
}

} // namespace
