/*
 * Tests LtdUserSupportRegistryKey, which reads and writes HKLM keys and, for a limited user, keeps
 * a shadow copy in the user hive. The shadow of value N is stored as "LUSRK_HKLM:N", and its time
 * stamp as "LUSRK_TIME:N" beside it. A machine value can carry a stamp under the same name in the
 * machine hive. Reads pick the copy with the newer stamp: a tie goes to the machine, and a missing
 * stamp loses to any present one. An administrator writes the value and its stamp in the machine
 * hive only. HKCU and HKCR keys are plain user-hive keys for both kinds of account. Each test pins
 * the account kind and skips where the host disagrees.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "Standard/LtdUserSupportRegistryKey.h"
#include "host/RegistryHive.h"
#include "support/HostFacts.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using Standard::LtdUserSupportRegistryKey;
using System::String;
using System::Host::RegistryData;
using System::Host::RegistryHive;
using System::Win32::HKEY_CLASSES_ROOT;
using System::Win32::HKEY_CURRENT_USER;
using System::Win32::HKEY_LOCAL_MACHINE;

// One path in two forms: the String for the key class and the u16string for direct hive access.
const String kPath(u"Software\\Halden Corporation\\Settings");
const std::u16string kHivePath = u"Software\\Halden Corporation\\Settings";

// PinAccount compares these pointers by identity, so callers must pass the constants themselves,
// not copies of their text.
constexpr const char* kLimitedUser = "[account]\nadministrator = false\n";
constexpr const char* kAdministrator = "[account]\nadministrator = true\n[token]\nelevated = true\n";
constexpr const char* kOtherAccount = "the account is the system's own on Windows, and of the other kind "
                                      "(Wine: NetUserGetInfo gives privilege 0, not an administrator)";

class LtdUserSupportRegistryKeyTest : public Testing::PrefixTest {
protected:
    // Account pins go into the prefix's machine.toml, which the library reads for host facts.
    void Pin(const char* toml) { m_prefix.WriteFile("machine.toml", toml); }
    // Pins the account's kind and says whether the library sees it so: on
    // Windows the account is the process's own whatever the pins say.
    bool PinAccount(const char* toml) {
        Pin(toml);
        // `toml == kAdministrator` compares pointers, not text.
        return Testing::HostFacts::Agree(Testing::HostFacts::IsAdministratorAccount(),
                                         toml == kAdministrator);
    }

    // A limited user's key needs the path in both hives.
    void PrepareBothHives() {
        Machine()->CreateKey(kHivePath);
        User()->CreateKey(kHivePath);
    }

    // The tests set up and inspect both copies straight through the hives, without the key class.
    static std::shared_ptr<RegistryHive> Machine() { return RegistryHive::OpenMachine(true); }
    static std::shared_ptr<RegistryHive> User() { return RegistryHive::OpenUser(); }

    // Seconds since the epoch, cut to 32 bits; this is the unit the stamps are compared in.
    static std::uint32_t Now() { return static_cast<std::uint32_t>(std::time(nullptr)); }
};

TEST_F(LtdUserSupportRegistryKeyTest, TimeStampsDecideWhichCopyALimitedUserReads) {
    if (!PinAccount(kLimitedUser)) {
        GTEST_SKIP() << kOtherAccount;
    }
    // A missing stamp means no "LUSRK_TIME:" value is written for that copy.
    struct Case {
        const char* what;
        bool machineValue;
        std::optional<std::uint32_t> machineStamp;
        bool shadow;
        std::optional<std::uint32_t> shadowStamp;
        const char16_t* expected; // nullptr: nothing is read
    };
    // Traced through the rule, 150 against 150 is a tie and reads "machine". A missing machine
    // stamp against shadow stamp 1 reads "shadow". A missing shadow stamp against machine stamp 5
    // reads "machine".
    const Case cases[] = {
        {"shadow newer", true, 100, true, 200, u"shadow"},
        {"machine newer", true, 200, true, 100, u"machine"},
        {"same second goes to the machine", true, 150, true, 150, u"machine"},
        {"unstamped machine value loses", true, std::nullopt, true, 1, u"shadow"},
        {"unstamped shadow loses", true, 5, true, std::nullopt, u"machine"},
        {"both unstamped: a tie", true, std::nullopt, true, std::nullopt, u"machine"},
        {"only the machine value", true, 100, false, std::nullopt, u"machine"},
        {"only the shadow", false, std::nullopt, true, 100, u"shadow"},
        {"neither", false, std::nullopt, false, std::nullopt, nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case gets its own value name, since the hives are not cleared between cases: index
        // 0 gives ValueA and index 8 gives ValueI.
        const std::u16string name = u"Value" + std::u16string(1, static_cast<char16_t>(u'A' + index++));
        PrepareBothHives();
        if (c.machineValue) {
            Machine()->SetValue(kHivePath, name, std::u16string(u"machine"));
        }
        if (c.machineStamp) {
            Machine()->SetValue(kHivePath, u"LUSRK_TIME:" + name, *c.machineStamp);
        }
        if (c.shadow) {
            User()->SetValue(kHivePath, u"LUSRK_HKLM:" + name, std::u16string(u"shadow"));
        }
        if (c.shadowStamp) {
            User()->SetValue(kHivePath, u"LUSRK_TIME:" + name, *c.shadowStamp);
        }
        // A read-only key is enough, since each case only reads.
        LtdUserSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, false);
        String value;
        const bool read = key.GetValue(String(std::u16string_view(name)), value);
        if (c.expected == nullptr) {
            EXPECT_FALSE(read) << c.what;
        } else {
            EXPECT_TRUE(read) << c.what;
            EXPECT_EQ(value, String(c.expected)) << c.what;
        }
    }
}

TEST_F(LtdUserSupportRegistryKeyTest, LimitedUserWritesAStampedShadowAndLeavesTheMachineKeyAlone) {
    if (!PinAccount(kLimitedUser)) {
        GTEST_SKIP() << kOtherAccount;
    }
    PrepareBothHives();
    Machine()->SetValue(kHivePath, u"Install", std::uint32_t{1});
    // The list of machine names is saved so the test can show the user's write added nothing
    // there, not even a stamp.
    const auto machineNamesBefore = Machine()->ValueNames(kHivePath);

    LtdUserSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, true);
    // `before` and `after` bracket the write, so the stored stamp must fall between them.
    const std::uint32_t before = Now();
    key.SetValue(String(u"Install"), std::uint32_t{2});
    const std::uint32_t after = Now();

    EXPECT_EQ(User()->GetValue(kHivePath, u"LUSRK_HKLM:Install"), RegistryData(std::uint32_t{2}));
    const auto stamp = User()->GetValue(kHivePath, u"LUSRK_TIME:Install");
    ASSERT_TRUE(stamp && std::holds_alternative<std::uint32_t>(*stamp));
    EXPECT_GE(std::get<std::uint32_t>(*stamp), before);
    EXPECT_LE(std::get<std::uint32_t>(*stamp), after);
    EXPECT_EQ(Machine()->ValueNames(kHivePath), machineNamesBefore);
    EXPECT_EQ(Machine()->GetValue(kHivePath, u"Install"), RegistryData(std::uint32_t{1}));

    // The unstamped machine value loses to the stamped shadow.
    std::uint32_t value = 0;
    EXPECT_TRUE(key.GetValue(String(u"Install"), value));
    EXPECT_EQ(value, 2U);

    // An administrator's write in the same second, or later, wins again.
    Machine()->SetValue(kHivePath, u"Install", std::uint32_t{3});
    // The machine stamp now equals the shadow's, a tie, so the machine's 3 is read.
    Machine()->SetValue(kHivePath, u"LUSRK_TIME:Install", std::get<std::uint32_t>(*stamp));
    EXPECT_TRUE(key.GetValue(String(u"Install"), value));
    EXPECT_EQ(value, 3U);
    // The shadow stays, and a new write of the user in a later second wins.
    User()->SetValue(kHivePath, u"LUSRK_TIME:Install", std::get<std::uint32_t>(*stamp) + 1);
    EXPECT_TRUE(key.GetValue(String(u"Install"), value));
    EXPECT_EQ(value, 2U);
}

// Neither hive has the path here. The write makes the shadow in the user hive, and the machine key
// is still not created.
TEST_F(LtdUserSupportRegistryKeyTest, LimitedUserOnANewPathReadsNothingUntilHeWrites) {
    if (!PinAccount(kLimitedUser)) {
        GTEST_SKIP() << kOtherAccount;
    }
    LtdUserSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, true);
    String value;
    EXPECT_FALSE(key.GetValue(String(u"Fresh"), value));
    key.SetValue(String(u"Fresh"), String(u"mine"));
    EXPECT_TRUE(key.GetValue(String(u"Fresh"), value));
    EXPECT_EQ(value, String(u"mine"));
    EXPECT_FALSE(RegistryHive::OpenMachine(false)->KeyExists(kHivePath));
}

// For the default (empty) value name the stored names are just the two prefixes.
TEST_F(LtdUserSupportRegistryKeyTest, EmptyNameGivesTheBarePrefixes) {
    if (!PinAccount(kLimitedUser)) {
        GTEST_SKIP() << kOtherAccount;
    }
    PrepareBothHives();
    LtdUserSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, true);
    key.SetValue(String(), String(u"default"));
    EXPECT_EQ(User()->GetValue(kHivePath, u"LUSRK_HKLM:"), RegistryData(std::u16string(u"default")));
    EXPECT_TRUE(User()->GetValue(kHivePath, u"LUSRK_TIME:"));
}

// An administrator writes the value and a stamp into the machine hive, so a limited user's later
// reads have a machine stamp to compare with their shadow.
TEST_F(LtdUserSupportRegistryKeyTest, AdministratorUsesOnlyTheMachineKey) {
    if (!PinAccount(kAdministrator)) {
        GTEST_SKIP() << kOtherAccount;
    }
    Machine()->CreateKey(kHivePath);
    {
        LtdUserSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, true);
        const std::uint32_t before = Now();
        key.SetValue(String(u"Folder"), String(u"D:\\Recordings"));
        const std::uint32_t after = Now();
        String value;
        EXPECT_TRUE(key.GetValue(String(u"Folder"), value));
        EXPECT_EQ(value, String(u"D:\\Recordings"));

        const auto stamp = Machine()->GetValue(kHivePath, u"LUSRK_TIME:Folder");
        ASSERT_TRUE(stamp && std::holds_alternative<std::uint32_t>(*stamp));
        EXPECT_GE(std::get<std::uint32_t>(*stamp), before);
        EXPECT_LE(std::get<std::uint32_t>(*stamp), after);
    }
    // The current user's hive was never used.
    EXPECT_FALSE(m_prefix.UserHiveUsed());
}

// For either account kind, HKCU and HKCR keys write exactly the given name into the user hive.
// There is no prefix and no stamp, and nothing goes into the machine hive, under the path or under
// Software\Classes.
TEST_F(LtdUserSupportRegistryKeyTest, OtherRootsArePlainCurrentUserKeys) {
    for (const char* pins : {kLimitedUser, kAdministrator}) {
        if (!PinAccount(pins)) {
            continue; // the other kind of account: the loop's other pass
        }
        for (const auto root : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
            // One user key serves both roots; the second pass overwrites Plain, so the name list
            // still has one entry.
            User()->CreateKey(kHivePath);
            LtdUserSupportRegistryKey key(root, kPath, true);
            key.SetValue(String(u"Plain"), String(u"user"));
            String value;
            EXPECT_TRUE(key.GetValue(String(u"Plain"), value)) << pins;
            EXPECT_EQ(value, String(u"user"));
            const auto names = User()->ValueNames(kHivePath);
            EXPECT_EQ(names, std::vector<std::u16string>{u"Plain"}) << pins;
            EXPECT_FALSE(Machine()->KeyExists(kHivePath));
            EXPECT_FALSE(RegistryHive::OpenMachine(false)->KeyExists(u"Software\\Classes\\" + kHivePath));
        }
    }
}

} // namespace
