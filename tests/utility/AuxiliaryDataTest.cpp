/*
 * Tests the standard utility's GUID strings, uninstall-file registration, version reading, and
 * channel data names and folder against a host environment built on the test prefix. Each test's
 * fixture installs a host wrapper whose program sits in the prefix's bin folder, where version.txt
 * is read from, and whose GUIDs can be pinned or made to fail; the utility is created only after
 * that wrapper is in force. Failures are turned into a Thrown record of class, message, code,
 * context and throw-site file number. Tests bound to particular drives skip where the host cannot
 * provide those drives.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Standard/IStandardUtility.h"
#include "System/Exception.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "frame/SourceFiles.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "support/HostFacts.h"
#include "support/TestDrives.h"
#include "support/TestPrefix.h"

// Per platform, chosen by the include path: support/linux or support/windows.
#include "HostFiles.h"

namespace {

using namespace Halden::Qm;
using Standard::IStandardUtility;
using System::String;
using System::StringArray;
using System::Host::Environment;
using System::Host::RegistryHive;

constexpr const char16_t* kUninstallKey =
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\UninstallFiles";
constexpr const char16_t* kChannelKey = u"SOFTWARE\\InterVideo\\InstantON";
const std::regex kGuidPattern("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");

// A utility for one test.
class Utility {
public:
    // Owns one utility from the create call to the matching destroy call; copying is deleted so
    // that no two wrappers destroy the same object.
    Utility() : m_utility(Standard::CreateStandardUtility()) {}
    ~Utility() { Standard::DestroyStandardUtility(m_utility); }
    Utility(const Utility&) = delete;
    Utility& operator=(const Utility&) = delete;
    IStandardUtility* operator->() const { return m_utility; }

private:
    IStandardUtility* m_utility;
};

// The host's own, with a program in a folder of the prefix and GUIDs that
// are given or fail.
class TestHost final : public System::Host::EnvironmentWrapper {
public:
    using EnvironmentWrapper::EnvironmentWrapper;
    // Puts the program in the prefix's bin folder, which is where the version tests write
    // version.txt.
    std::filesystem::path ProgramFile() override { return Prefix() / "bin" / "program"; }
    // A failure request wins over a pinned GUID, and with neither set the wrapped host makes a
    // real one.
    std::array<std::uint8_t, 16> NewGuid() override {
        if (failGuids) {
            throw System::Host::HostError(System::Host::HostErrorKind::IoFailure, "no randomness");
        }
        return guid ? *guid : Target().NewGuid();
    }
    std::optional<std::array<std::uint8_t, 16>> guid;
    bool failGuids = false;
};

class AuxiliaryData : public Testing::PrefixTest {
protected:
    // Members are built in declaration order: the host wraps the prefix's environment, is
    // installed, and only then is the utility created, so the utility sees the test host. They are
    // torn down in reverse order, the utility first.
    TestHost m_host{m_prefix.Environment()};
    System::Host::ScopedEnvironment m_installed{m_host};
    Utility m_utility;

    Testing::TestDrives m_drives{m_prefix};

    // The utility registers as an elevated process: pinned on Linux, the
    // system's own on Windows.
    void SetUp() override {
        // The pin is written first so that the elevation check below reads it; the test is skipped
        // when the host's elevation fact does not agree with "elevated".
        pinElevated();
        if (!Testing::HostFacts::Agree(Testing::HostFacts::IsTokenElevated(), true)) {
            GTEST_SKIP() << "the process token is not elevated";
        }
    }
    void pinElevated() {
        if (Testing::kPinsSetHostFacts) {
            std::ifstream in(m_prefix.Path() / "machine.toml");
            std::ostringstream pins;
            pins << in.rdbuf();
            // Appends the elevated token to whatever machine.toml already holds instead of
            // replacing the file.
            m_prefix.WriteFile("machine.toml", pins.str() + "[token]\nelevated = true\n");
        }
    }
    // The test's drives, the token still pinned elevated: empty, or why this
    // host cannot have them.
    std::string setDrives(const std::vector<Testing::TestDrive>& drives) {
        // The elevated pin is written again after the drives are set, so that it is in
        // machine.toml whatever the drive setup left there.
        std::string whyNot = m_drives.Set(drives);
        pinElevated();
        return whyNot;
    }

    void setChannelDataPath(const std::u16string& path) {
        // Writes through the machine hive opened with true, as every registry write here does; the
        // read in the registration test opens it with false.
        RegistryHive::OpenMachine(true)->SetValue(kChannelKey, u"ChannelDataPath", path);
    }
    std::filesystem::path resolved(std::u16string_view path) {
        // A drive path that does not resolve gives an empty path, which the directory checks then
        // fail on.
        return Environment::Current().Drives().ResolvePath(path).value_or(std::filesystem::path());
    }
};

// What an exception of the utility carries.
struct Thrown {
    std::string type;
    std::u16string message;
    int code = -1;
    int context = -1;
    int fileNo = -1;
};

// Runs the body and records the first handler that matches. Handlers are tried in order, so a
// class has to come before any class it derives from, or its type would read as the base's.
// Returns nothing when the body does not throw; other exception types pass through.
template <typename Body> std::optional<Thrown> thrownBy(Body body) {
    try {
        body();
    } catch (const System::IO::FileNotFoundException& error) {
        return Thrown{"FileNotFound", error.GetMessageW().Str(), error.GetCode(), error.GetContext(),
                      error.GetThrowFileNo()};
    } catch (const System::IO::IOException& error) {
        return Thrown{"IO", error.GetMessageW().Str(), error.GetCode(), error.GetContext(),
                      error.GetThrowFileNo()};
    } catch (const System::SystemException& error) {
        return Thrown{"System", error.GetMessageW().Str(), error.GetCode(), error.GetContext(),
                      error.GetThrowFileNo()};
    } catch (const System::Exception& error) {
        return Thrown{"Exception", error.GetMessageW().Str(), error.GetCode(), error.GetContext(),
                      error.GetThrowFileNo()};
    }
    return std::nullopt;
}

// The throw-site file number that each failure of the utility is expected to carry.
constexpr int kStandardUtilityFileNo = 3;

TEST_F(AuxiliaryData, GuidsAreFreshUpperCaseAndWithoutBraces) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string text = m_utility->CreateGuidString().ToUtf8();
        EXPECT_TRUE(std::regex_match(text, kGuidPattern)) << text;
        // Index 14 is the first digit of the third group, which holds the GUID's version.
        EXPECT_EQ(text[14], '4') << "random GUIDs are of version 4";
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 50U);
    // With a pinned GUID the sixteen bytes are written in order as upper-case hex in 8-4-4-4-12
    // groups, with no byte swapping within the first groups.
    m_host.guid = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                   0x08, 0x09, 0x0A, 0xAB, 0xCD, 0xEF, 0xF0, 0xFF};
    EXPECT_EQ(m_utility->CreateGuidString(), u"00010203-0405-0607-0809-0AABCDEFF0FF");
}

TEST_F(AuxiliaryData, FailuresCarryTheirClassMessageAndThrowSite) {
    struct Case {
        const char* name;
        std::function<void()> body;
        Thrown expected;
    };
    String version;
    // The version cases rely on their order: no file has been written when the third case runs,
    // and the fourth case writes an empty one.
    const Case cases[] = {
        {"no GUID",
         [&] {
             m_host.failGuids = true;
             m_utility->CreateGuidString();
         },
         {"System", u"", 0, 0, kStandardUtilityFileNo}},
        {"no GUID for the uninstall value",
         [&] {
             m_host.failGuids = true;
             m_utility->RegisterUninstallFile(String(u"C:\\a.txt"));
         },
         {"IO", u"", 0, 0, kStandardUtilityFileNo}},
        {"no version file",
         [&] { m_utility->GetVersionString(version); },
         {"FileNotFound", u"version.txtが見つかりません", 0, 0, kStandardUtilityFileNo}},
        {"an empty version file",
         [&] {
             m_prefix.WriteFile("bin/version.txt", "");
             m_utility->GetVersionString(version);
         },
         {"Exception", u"version.txtの内容が不正", 0, 0, kStandardUtilityFileNo}},
    };
    for (const auto& test : cases) {
        // Cleared before each case so that a case that makes GUIDs fail leaves the next one
        // unaffected.
        m_host.failGuids = false;
        const auto thrown = thrownBy(test.body);
        ASSERT_TRUE(thrown) << test.name;
        EXPECT_EQ(thrown->type, test.expected.type) << test.name;
        EXPECT_EQ(thrown->message, test.expected.message) << test.name;
        EXPECT_EQ(thrown->code, 0) << test.name;
        EXPECT_EQ(thrown->context, 0) << test.name;
        EXPECT_EQ(thrown->fileNo, test.expected.fileNo) << test.name;
    }
}

TEST_F(AuxiliaryData, EachRegistrationIsAValueOfItsOwn) {
    m_utility->RegisterUninstallFile(String(u"C:\\Program Files\\Lumen\\cache.dat"));
    // The same path registered twice still gives two values, each named by a fresh GUID and both
    // holding the path.
    m_utility->RegisterUninstallFile(String(u"C:\\Program Files\\Lumen\\cache.dat"));
    const auto hive = RegistryHive::OpenMachine(false);
    const auto names = hive->ValueNames(kUninstallKey);
    ASSERT_EQ(names.size(), 2U);
    EXPECT_NE(names[0], names[1]);
    for (const auto& name : names) {
        EXPECT_TRUE(std::regex_match(String(name).ToUtf8(), kGuidPattern));
        EXPECT_EQ(hive->GetValue(kUninstallKey, name),
                  System::Host::RegistryData(std::u16string(u"C:\\Program Files\\Lumen\\cache.dat")));
    }
}

TEST_F(AuxiliaryData, TheVersionIsTheFirstLineBesideTheProgram) {
    struct Case {
        const char* name;
        std::string content;
        std::u16string version; // empty with thrown: the base exception
        bool thrown = false;
    };
    // The cases show that the version is at most the first 12 characters of the first line. A CR
    // LF within them becomes LF, a lone CR stays, Ctrl-Z and NUL end the text, and each byte
    // becomes the character of the same value, so 0xE9 gives U+00E9. An empty text, from an empty
    // file or a leading Ctrl-Z, throws; a leading NUL gives an empty string without throwing.
    const Case cases[] = {
        {"exactly 12 characters, no line end", "1.2.34.56789\r\nrest", u"1.2.34.56789"},
        {"longer: the first 12", "1.2.34.567890123", u"1.2.34.56789"},
        {"shorter: with its line end as LF", "1.2\r\n3", u"1.2\n"},
        {"LF alone", "1.2\n", u"1.2\n"},
        {"no line end", "1.2", u"1.2"},
        {"a CR alone stays", "1.2\r3", u"1.2\r3"},
        {"Ctrl-Z ends the file",
         "1.2\x1A"
         "3",
         u"1.2"},
        {"bytes are characters", "1.\xE9", u"1.\u00e9"},
        {"binary: the text ends at NUL", std::string("\x01\x02\0\x03", 4), u"\x01\x02"},
        {"binary starting with NUL", std::string("\0abc", 4), u""},
        {"a huge file", "9.8.76.54321\n" + std::string(20'000'000, 'x'), u"9.8.76.54321"},
        {"empty", "", u"", true},
        {"only Ctrl-Z",
         "\x1A"
         "1.2",
         u"", true},
    };
    for (const auto& test : cases) {
        m_prefix.WriteFile("bin/version.txt", test.content);
        String version(u"untouched");
        const auto thrown = thrownBy([&] { m_utility->GetVersionString(version); });
        // On a throw the output string keeps its earlier value, which the "untouched" starting
        // value makes visible.
        if (test.thrown) {
            ASSERT_TRUE(thrown) << test.name;
            EXPECT_EQ(thrown->type, "Exception") << test.name;
            EXPECT_EQ(version, u"untouched") << test.name;
        } else {
            EXPECT_FALSE(thrown) << test.name;
            EXPECT_EQ(version.Str(), test.version) << test.name;
        }
    }
}

TEST_F(AuxiliaryData, AVersionFileThatIsNoFileIsNotFound) {
    // A directory in the file's place counts as no file, and raises the same class as a missing
    // file.
    std::filesystem::create_directories(m_prefix.Path() / "bin" / "version.txt");
    String version;
    const auto thrown = thrownBy([&] { m_utility->GetVersionString(version); });
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->type, "FileNotFound");
}

TEST_F(AuxiliaryData, ChannelDataNamesAreNumberedBeforeTheExtension) {
    struct Case {
        const char* name;
        std::optional<std::u16string> path;
        int count;
        std::vector<std::u16string> names;
    };
    // Each name inserts an index from 0 to count-1 before the path's last dot, so "ch.list.dat"
    // gives "ch.list0.dat". A count of 0 or less, a path without a dot, or no registry value gives
    // an empty list.
    const Case cases[] = {
        {"three",
         u"D:\\TV\\Data\\chlist.dat",
         3,
         {u"D:\\TV\\Data\\chlist0.dat", u"D:\\TV\\Data\\chlist1.dat", u"D:\\TV\\Data\\chlist2.dat"}},
        {"the last dot counts", u"C:\\a.b\\ch.list.dat", 1, {u"C:\\a.b\\ch.list0.dat"}},
        {"no folder", u"chlist.dat", 2, {u"chlist0.dat", u"chlist1.dat"}},
        {"count 0", u"D:\\TV\\chlist.dat", 0, {}},
        {"a negative count", u"D:\\TV\\chlist.dat", -5, {}},
        {"no extension", u"D:\\TV\\chlist", 3, {}},
        {"no entry", std::nullopt, 3, {}},
    };
    for (const auto& test : cases) {
        const auto hive = RegistryHive::OpenMachine(true);
        // The value is deleted before each case so that the "no entry" case sees no value left
        // over from the case before it.
        hive->DeleteValue(kChannelKey, u"ChannelDataPath");
        if (test.path) {
            setChannelDataPath(*test.path);
        }
        StringArray names;
        // The stale item has to be gone afterwards in every case, including those that give no
        // names, so the array is cleared rather than appended to.
        names.AddString(String(u"stale"));
        m_utility->GetChannelDataFileNames(test.count, names);
        std::vector<std::u16string> got;
        for (const auto& name : names.Items()) {
            got.push_back(name.Str());
        }
        EXPECT_EQ(got, test.names) << test.name;
    }
}

// The channel data folder's drive: C:, internal fixed NTFS (pinned on Linux,
// the system's own on Windows, which the tests take turns with).
const std::vector<Testing::TestDrive> kSystemDrive{{'c', "fixed", "sata", "NTFS"}};

TEST_F(AuxiliaryData, TheChannelDataFolderIsMadeAndMarkedHidden) {
    // Skips, giving the reason, when this host cannot provide the pinned C: drive.
    if (const std::string whyNot = setDrives(kSystemDrive); !whyNot.empty()) {
        GTEST_SKIP() << whyNot;
    }
    // With no path value set, the folder is an empty string.
    EXPECT_EQ(m_utility->GetChannelDataFolder(), u"");
    setChannelDataPath(u"C:\\TV\\Data\\chlist.dat");
    EXPECT_EQ(m_utility->GetChannelDataFolder(), u"C:\\TV\\Data");
    const auto folder = resolved(u"C:\\TV\\Data");
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // Hidden and a directory, as the host keeps them (on Linux in the form
    // Samba reads).
    EXPECT_EQ(Testing::StoredDosAttributes(folder), Testing::StoredDosAttributesOf(0x12));
    // 0x12 is the hidden bit 0x2 together with the directory bit 0x10, read back through the host
    // both as stored and as attributes.
    EXPECT_EQ(Environment::Current().DosAttributes(folder), 0x12U);
}

TEST_F(AuxiliaryData, AnExistingFolderStaysAndKeepsItsAttributes) {
    if (const std::string whyNot = setDrives(kSystemDrive); !whyNot.empty()) {
        GTEST_SKIP() << whyNot;
    }
    setChannelDataPath(u"C:\\TV\\chlist.dat");
    const auto folder = resolved(u"C:\\TV");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "kept.txt") << "kept";
    // Read-only and archive, as a file server keeps them (on Linux with later
    // fields after the text).
    if (const std::string whyNot = Testing::PlantDosAttributes(folder, 0x31); !whyNot.empty()) {
        GTEST_SKIP() << whyNot;
    }
    EXPECT_EQ(Environment::Current().DosAttributes(folder), 0x31U);
    EXPECT_EQ(m_utility->GetChannelDataFolder(), u"C:\\TV");
    EXPECT_TRUE(std::filesystem::exists(folder / "kept.txt"));
    // The call only adds the hidden bit: 0x31 | 0x2 gives 0x33, and the file inside is left in
    // place.
    EXPECT_EQ(Environment::Current().DosAttributes(folder), 0x33U);
}

// A file in a drive's root has the root for its folder; the root is there
// already and is not marked.
TEST_F(AuxiliaryData, AFileInADriveRootHasTheRootForItsFolder) {
    if (const std::string whyNot = setDrives({{'d', "fixed", "usb", "NTFS"}}); !whyNot.empty()) {
        GTEST_SKIP() << whyNot;
    }
    const std::filesystem::path disk = m_drives.Root('d');
    struct Case {
        std::u16string path;
        std::u16string folder;
    };
    // The drive letter keeps the case it was given, and a doubled separator after the drive still
    // yields the bare root.
    const std::vector<Case> cases{
        {u"D:\\chlist.dat", u"D:\\"},
        {u"d:\\chlist.dat", u"d:\\"},
        {u"C:\\chlist.dat", u"C:\\"},
        {u"D:\\\\chlist.dat", u"D:\\"},
    };
    for (const Case& c : cases) {
        setChannelDataPath(c.path);
        const System::String folder = m_utility->GetChannelDataFolder();
        EXPECT_EQ(folder.Str(), c.folder) << folder.ToUtf8();
        const auto root = resolved(c.folder);
        ASSERT_TRUE(std::filesystem::is_directory(root)) << folder.ToUtf8();
        // The hidden bit must be clear on the root; a root with no readable attributes counts as
        // 0.
        EXPECT_EQ(Environment::Current().DosAttributes(root).value_or(0) & 0x2U, 0U) << folder.ToUtf8();
    }
    EXPECT_TRUE(std::filesystem::is_empty(disk)) << "nothing is made in the root";
}

TEST_F(AuxiliaryData, AChannelDataPathWithoutFolderIsAnError) {
    setChannelDataPath(u"chlist.dat");
    // A name with no folder part is an error here, although GetChannelDataFileNames numbers such a
    // name.
    EXPECT_THROW(m_utility->GetChannelDataFolder(), System::ArgumentException);
}

} // namespace
