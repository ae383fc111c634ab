/*
 * Tests VistaSupportRegistryKey across tokens and roots. On Vista or later, a limited token sends
 * HKLM and HKCR writes to a registry writer that is asked for lazily, only by the first write that
 * needs it, while reads go straight to the hive. Before Vista, a limited token writes only through
 * a key that a read has opened, and that key is read-only. An elevated token writes directly. HKCU
 * is a plain key, and HKEY_USERS does nothing. The fixture pins the token, resets the version
 * cache, and installs a writer factory that counts requests and hands out a shared RecordingWriter
 * or no writer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Standard/VistaSupportRegistryKey.h"
#include "System/Exception.h"
#include "host/RegistryHive.h"
#include "platform/VersionCache.h"
#include "registry/RecordingWriter.h"
#include "support/HostFacts.h"
#include "support/ScopedTokenElevation.h"
#include "support/ScopedWriterFactory.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using Standard::VistaSupportRegistryKey;
using System::String;
using System::Host::RegistryHive;
using System::Host::Variant;
using System::Win32::HKEY_CLASSES_ROOT;
using System::Win32::HKEY_CURRENT_USER;
using System::Win32::HKEY_LOCAL_MACHINE;
using System::Win32::HKEY_USERS;
using Testing::RecordingWriter;
using Testing::ScopedRegistryWriterFactory;

const String kPath(u"Software\\Halden Corporation\\Test");
const std::u16string kHivePath = u"Software\\Halden Corporation\\Test";

// PinToken compares these pointers by identity. The pre-Vista pin adds an OS major version of 5.
constexpr const char* kLimitedOnVista = "[token]\nelevated = false\n";
constexpr const char* kLimitedBeforeVista = "[token]\nelevated = false\n[os]\nmajor = 5\n";
constexpr const char* kElevated = "[token]\nelevated = true\n";
constexpr const char* kOtherToken = "the system's version is its own on Windows, not one before Vista "
                                    "(Wine: 6.1)";

class VistaSupportRegistryKeyTest : public Testing::PrefixTest {
protected:
    void SetUp() override { Standard::ResetOsVersionCache(); }
    void TearDown() override { Standard::ResetOsVersionCache(); }

    void Pin(const char* toml) { m_prefix.WriteFile("machine.toml", toml); }
    // Pins the token and says whether the library sees it so. Where pins do
    // not set the token (Windows) the test's environment answers it instead;
    // the system's version stays the system's there.
    bool PinToken(const char* toml) {
        Pin(toml);
        // Where pins don't set host facts, the token is set through ScopedTokenElevation instead;
        // the pre-Vista pin gets none.
        if (!Testing::kPinsSetHostFacts && toml != kLimitedBeforeVista) {
            // The old scope is destroyed before the new one is made; assigning directly would
            // build the new one first, and the old one's destructor would then undo it.
            m_token.reset();
            m_token = std::make_unique<Testing::ScopedTokenElevation>(toml == kElevated);
        }
        // Pins changed, so cached version facts must be read again.
        Standard::ResetOsVersionCache();
        return Testing::HostFacts::Agree(Testing::HostFacts::IsTokenElevated(), toml == kElevated);
    }

    // Installs the recording writer; counts how often a writer is asked for.
    void UseRecordingWriter() {
        m_factory.reset(); // the previous factory is put back first
        // Every request bumps the counter and returns the same recorder, so calls pile up across
        // reinstalls in one test.
        m_factory = std::make_unique<ScopedRegistryWriterFactory>([this] {
            ++m_writersMade;
            return m_writer;
        });
    }
    void UseNoWriter() {
        m_factory.reset();
        m_factory = std::make_unique<ScopedRegistryWriterFactory>([this] {
            ++m_writersMade;
            // An empty pointer stands for "no writer available".
            return std::shared_ptr<System::Host::IQmRsRegistryWriter>();
        });
    }

    static std::shared_ptr<RegistryHive> Machine() { return RegistryHive::OpenMachine(true); }

    // Shared so the factory can hand it to the key while the test still reads its Calls().
    std::shared_ptr<RecordingWriter> m_writer = std::make_shared<RecordingWriter>();
    // Made before the writer factory, which wraps it, and gone after it.
    std::unique_ptr<Testing::ScopedTokenElevation> m_token;
    std::unique_ptr<ScopedRegistryWriterFactory> m_factory;
    int m_writersMade = 0;
};

TEST_F(VistaSupportRegistryKeyTest, LimitedTokenOnVistaWritesThroughTheWriter) {
    if (!PinToken(kLimitedOnVista)) {
        GTEST_SKIP() << kOtherToken;
    }
    UseRecordingWriter();
    Machine()->CreateKey(kHivePath);
    VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, true);
    EXPECT_EQ(m_writersMade, 0) << "the writer is connected by the first write that needs it";

    // The first write that needs the writer asks the factory for it, exactly once.
    key.SetValue(String(u"Count"), std::uint32_t{5});
    EXPECT_EQ(m_writersMade, 1);

    // Only the value call is recorded; no CreateLocalMachineKey comes before it.
    ASSERT_EQ(m_writer->Calls().size(), 1U);
    const auto& call = m_writer->Calls().front();
    EXPECT_EQ(call.method, "SetLocalMachineValue");
    EXPECT_EQ(call.keyPath, kHivePath);
    EXPECT_EQ(call.valueName, u"Count");
    EXPECT_EQ(call.value.vt, System::Host::VT_UI4);
    EXPECT_EQ(call.value.number, 5U);
    // The read goes straight to the machine hive and sees what the writer stored.
    std::uint32_t count = 0;
    EXPECT_TRUE(key.GetValue(String(u"Count"), count));
    EXPECT_EQ(count, 5U);
}

TEST_F(VistaSupportRegistryKeyTest, EveryValueTypeTravelsInItsVariantForm) {
    if (!PinToken(kLimitedOnVista)) {
        GTEST_SKIP() << kOtherToken;
    }
    UseRecordingWriter();
    VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, true);
    System::StringArray none;
    System::StringArray two;
    two.AddString(String(u"first"));
    two.AddString(String(u"second"));
    const std::uint8_t raw[] = {0x00, 0x7F, 0xFF};

    key.SetValue(String(u"Text"), String(u"hello"));
    // An empty string list and an empty byte block are still sent, with the array vt and no
    // elements.
    key.SetValue(String(u"NoStrings"), none);
    key.SetValue(String(u"Strings"), two);
    key.SetValue(String(u"NoBytes"), System::Byte());
    key.SetValue(String(u"Bytes"), System::Byte(raw, sizeof raw));

    const auto& calls = m_writer->Calls();
    ASSERT_EQ(calls.size(), 5U);
    struct Expected {
        std::u16string name;
        Variant value;
    };
    Variant text;
    text.vt = System::Host::VT_BSTR;
    text.text = u"hello";
    Variant noStrings;
    noStrings.vt = System::Host::VT_ARRAY | System::Host::VT_BSTR;
    // The copies take the array vt first; only the filled ones then get contents.
    Variant strings = noStrings;
    strings.texts = {u"first", u"second"};
    Variant noBytes;
    noBytes.vt = System::Host::VT_ARRAY | System::Host::VT_UI1;
    Variant bytes = noBytes;
    bytes.bytes = {0x00, 0x7F, 0xFF};
    const Expected expected[] = {{u"Text", text},
                                 {u"NoStrings", noStrings},
                                 {u"Strings", strings},
                                 {u"NoBytes", noBytes},
                                 {u"Bytes", bytes}};
    // Calls are recorded in the order the SetValue calls were made.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].method, "SetLocalMachineValue");
        EXPECT_EQ(calls[i].keyPath, kHivePath);
        EXPECT_EQ(calls[i].valueName, expected[i].name);
        EXPECT_EQ(calls[i].value, expected[i].value) << i;
    }
}

TEST_F(VistaSupportRegistryKeyTest, ClassesRootAndCreateSubKeyUseTheirOwnWriterCalls) {
    if (!PinToken(kLimitedOnVista)) {
        GTEST_SKIP() << kOtherToken;
    }
    UseRecordingWriter();
    VistaSupportRegistryKey classes(HKEY_CLASSES_ROOT, String(u"CLSID\\{1}"), true);
    classes.SetValue(String(), String(u"module"));
    classes.CreateSubKey(String(u"InprocServer32"), true);
    VistaSupportRegistryKey machine(HKEY_LOCAL_MACHINE, kPath, true);
    machine.CreateSubKey(String(u"Sub\\Key"), true);

    const auto& calls = m_writer->Calls();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].method, "SetClassesRootValue");
    EXPECT_EQ(calls[0].keyPath, u"CLSID\\{1}");
    EXPECT_EQ(calls[0].valueName, u"");
    EXPECT_EQ(calls[1].method, "CreateClassesRootKey");
    EXPECT_EQ(calls[1].keyPath, u"InprocServer32"); // the caller's text alone
    EXPECT_EQ(calls[2].method, "CreateLocalMachineKey");
    EXPECT_EQ(calls[2].keyPath, u"Sub\\Key");
    String module;
    // The HKCR read finds the value the recorder stored under Software\Classes in the machine
    // hive.
    EXPECT_TRUE(classes.GetValue(String(), module));
    EXPECT_EQ(module, String(u"module"));
}

TEST_F(VistaSupportRegistryKeyTest, WithoutAWriterWritesAreSkippedAndReadsWork) {
    if (!PinToken(kLimitedOnVista)) {
        GTEST_SKIP() << kOtherToken;
    }
    UseNoWriter();
    Machine()->SetValue(kHivePath, u"Kept", std::u16string(u"old"));
    VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, true);
    EXPECT_EQ(m_writersMade, 0);

    EXPECT_NO_THROW(key.SetValue(String(u"Kept"), String(u"new")));
    EXPECT_NO_THROW(key.CreateSubKey(String(u"Sub"), true));
    // After the factory returns nothing once, later writes do not ask it again, and the failure is
    // skipped silently.
    EXPECT_EQ(m_writersMade, 1) << "a writer that cannot be had is asked for once";

    String value;
    EXPECT_TRUE(key.GetValue(String(u"Kept"), value));
    // The skipped write leaves the old machine value in place.
    EXPECT_EQ(value, String(u"old"));
    EXPECT_FALSE(Machine()->KeyExists(kHivePath + u"\\Sub"));
}

// Before Vista no writer is ever asked for. Writes and listings do nothing until a read opens the
// key. That key is read-only, so a later write throws UnauthorizedAccessException instead of going
// to the recorder.
TEST_F(VistaSupportRegistryKeyTest, BeforeVistaALimitedTokenWritesOnlyThroughAKeyARead) {
    if (!PinToken(kLimitedBeforeVista)) {
        GTEST_SKIP() << kOtherToken;
    }
    UseRecordingWriter();
    Machine()->SetValue(kHivePath, u"Mode", std::uint32_t{1});
    VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, true);
    EXPECT_EQ(m_writersMade, 0); // no writer is asked for before Vista

    // No key is open yet: the write does nothing.
    key.SetValue(String(u"Mode"), std::uint32_t{2});
    key.CreateSubKey(String(u"Sub"), true);
    EXPECT_EQ(Machine()->GetValue(kHivePath, u"Mode"), System::Host::RegistryData(std::uint32_t{1}));
    EXPECT_FALSE(Machine()->KeyExists(kHivePath + u"\\Sub"));
    EXPECT_EQ(key.GetSubKeyNames(), nullptr);

    // The read opens the key read-only; later writes go to it and are refused.
    std::uint32_t mode = 0;
    EXPECT_TRUE(key.GetValue(String(u"Mode"), mode));
    EXPECT_EQ(mode, 1U);
    EXPECT_THROW(key.SetValue(String(u"Mode"), std::uint32_t{2}), System::UnauthorizedAccessException);
    EXPECT_TRUE(m_writer->Calls().empty());
    ASSERT_NE(key.GetValueNames(), nullptr);
    // The read-opened key lists the one value, Mode.
    EXPECT_EQ(key.GetValueNames()->GetLength(), 1);
}

// An elevated token writes both the value and the sub-key straight into the machine hive.
TEST_F(VistaSupportRegistryKeyTest, ElevatedTokenWritesDirectlyAndNeverCallsTheWriter) {
    if (!PinToken(kElevated)) {
        GTEST_SKIP() << kOtherToken;
    }
    UseRecordingWriter();
    Machine()->CreateKey(kHivePath);
    VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, true);
    key.SetValue(String(u"Name"), String(u"direct"));
    key.CreateSubKey(String(u"Child"), true);
    EXPECT_EQ(m_writersMade, 0) << "no write needs the writer";

    EXPECT_TRUE(m_writer->Calls().empty());
    EXPECT_EQ(Machine()->GetValue(kHivePath, u"Name"), System::Host::RegistryData(std::u16string(u"direct")));
    EXPECT_TRUE(Machine()->KeyExists(kHivePath + u"\\Child"));
}

TEST_F(VistaSupportRegistryKeyTest, MissingMachinePathReadsNothingAndCreatesNothing) {
    if (!PinToken(kLimitedOnVista)) {
        GTEST_SKIP() << kOtherToken;
    }
    // The outer PinToken only checks the Vista pin. Inside the loop the pins are written directly,
    // so no token scope is made for the pre-Vista pass.
    for (const char* pins : {kLimitedOnVista, kLimitedBeforeVista}) {
        Pin(pins);
        Standard::ResetOsVersionCache();
        UseRecordingWriter();
        VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, String(u"Software\\Absent"), false);
        String text;
        EXPECT_FALSE(key.GetValue(String(u"Any"), text)) << pins;
        EXPECT_FALSE(key.OpenSubKey(String(u"Sub"), false));
        EXPECT_EQ(key.GetSubKeyNames(), nullptr);
        // Reading a missing path must not create it in either case.
        EXPECT_FALSE(RegistryHive::OpenMachine(false)->KeyExists(u"Software\\Absent"));
    }
}

// Runs without a token check. For HKEY_USERS every read and listing comes back empty, and no write
// reaches the writer.
TEST_F(VistaSupportRegistryKeyTest, UnsupportedRootReadsListsAndWritesNothing) {
    Pin(kLimitedOnVista);
    UseRecordingWriter();
    VistaSupportRegistryKey key(HKEY_USERS, kPath, true);
    String text;
    EXPECT_FALSE(key.GetValue(String(u"Name"), text));
    EXPECT_FALSE(key.OpenSubKey(String(u"Sub"), true));
    EXPECT_EQ(key.GetSubKeyNames(), nullptr);
    EXPECT_EQ(key.GetValueNames(), nullptr);
    key.SetValue(String(u"Name"), String(u"x"));
    key.CreateSubKey(String(u"Sub"), true);
    EXPECT_TRUE(m_writer->Calls().empty());
}

// For HKCU the limited token writes directly to the user hive, never through the writer and never
// into the machine hive.
TEST_F(VistaSupportRegistryKeyTest, CurrentUserKeyIsAPlainKey) {
    Pin(kLimitedOnVista);
    UseRecordingWriter();
    RegistryHive::OpenUser()->CreateKey(kHivePath);
    VistaSupportRegistryKey key(HKEY_CURRENT_USER, kPath, true);
    key.SetValue(String(u"Volume"), std::uint32_t{7});
    key.CreateSubKey(String(u"Child"), true); // moves the key to Child

    EXPECT_TRUE(m_writer->Calls().empty());
    EXPECT_EQ(RegistryHive::OpenUser()->GetValue(kHivePath, u"Volume"),
              System::Host::RegistryData(std::uint32_t{7}));
    EXPECT_TRUE(RegistryHive::OpenUser()->KeyExists(kHivePath + u"\\Child"));
    EXPECT_FALSE(Machine()->KeyExists(kHivePath));
}

// With a limited token the listing is empty until a read opens the key. After that it shows the
// sub-key A, which can then be opened.
TEST_F(VistaSupportRegistryKeyTest, LimitedTokenListsOnlyAfterAReadOpenedTheKey) {
    if (!PinToken(kLimitedOnVista)) {
        GTEST_SKIP() << kOtherToken;
    }
    UseRecordingWriter();
    Machine()->CreateKey(kHivePath + u"\\A");
    Machine()->SetValue(kHivePath, u"V", std::u16string(u"x"));
    VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, kPath, false);
    EXPECT_EQ(key.GetSubKeyNames(), nullptr);

    String value;
    EXPECT_TRUE(key.GetValue(String(u"V"), value));
    const auto subKeys = key.GetSubKeyNames();
    ASSERT_NE(subKeys, nullptr);
    ASSERT_EQ(subKeys->GetLength(), 1);
    EXPECT_EQ(subKeys->GetString(0), String(u"A"));
    EXPECT_TRUE(key.OpenSubKey(String(u"A"), false));
}

} // namespace
