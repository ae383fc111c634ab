// Linux only: the command's registry is the machine's on Windows, not files in the test's prefix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Standard/IStandardConfiguration.h"
#include "Standard/IStandardExpressionTranslator.h"
#include "Standard/LtdUserSupportRegistryKey.h"
#include "Standard/Standard.h"
#include "Standard/VistaSupportRegistryKey.h"
#include "System/Exception.h"
#include "System/Win32/RegistryKey.h"
#include "host/RegistryHive.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

namespace fs = std::filesystem;
using namespace Halden::Qm;
using System::String;
using System::Host::RegistryHive;
using Testing::RunProcess;

const std::map<std::string, std::string> kEnglish{
    {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LC_TIME", ""}, {"LANG", "C.UTF-8"}};

// Every path below the prefix, with a mark for directories.
std::set<std::string> treeOf(const fs::path& prefix) {
    std::set<std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        tree.insert(fs::relative(entry.path(), prefix).string() +
                    (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    }
    return tree;
}

std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        text += "'" + arg + "' ";
    }
    return text;
}

// The reading commands, each with whatever exit status it has on a prefix
// where nothing is set: only what they leave behind counts. (A trouble
// expression is no mere read: it records the trouble in the error-info log.)
const std::vector<std::vector<std::string>> kReadingCommands{
    {"config", "country"},
    {"config", "language"},
    {"config", "feature", "iEPG"},
    {"config", "feature", "KWT"},
    {"config", "number", "TV_UNKNOWN_CHANNEL_NAME_FORMAT"},
    {"reg", "get", "HKCU", "Control Panel\\International\\Geo", "Nation"},
    {"reg", "keys", "HKCU", "Software"},
    {"reg", "values", "HKCU", "Software"},
    {"reg", "get", "HKLM", "Software\\Halden Corporation", "x"},
    {"reg", "keys", "HKCR", "CLSID"},
    {"reg", "values", "HKLM", "Software"},
    {"say", "GetChannelExpression", "NHK", "0", "7"},
    {"say", "GetDateExpression", "2006", "4", "1", "true", "6", "false"},
    {"say", "GetByteSizeExpression", "1048576"},
    {"say", "GetUnknownChannelNameFormat"},
    {"say", "GetLabelExpression", "1"},
    {"say", "ParseStationProgramText", "StationName=a"},
    {"station", "compose", "a", "1", "t"},
};

// Runs every reading command and reads through the library in this process,
// then finds the prefix as it was.
void expectReadsLeaveNoTrace(const fs::path& prefix) {
    const std::set<std::string> before = treeOf(prefix);
    for (const auto& args : kReadingCommands) {
        const auto result = RunProcess(STANDARD_COMMAND, args, kEnglish);
        EXPECT_NE(result.exitCode, 2) << shown(args) << result.err;
        EXPECT_EQ(treeOf(prefix), before) << shown(args);
    }

    // The library's own reads: keys opened read-only on every root, the two
    // suite keys, the configuration and the translator.
    {
        for (const auto root : {System::Win32::HKEY_CURRENT_USER, System::Win32::HKEY_LOCAL_MACHINE,
                                System::Win32::HKEY_CLASSES_ROOT}) {
            System::Win32::RegistryKey key(root, String(u"Software\\Halden Corporation"), false);
            String text;
            EXPECT_FALSE(key.GetValue(String(u"x"), text));
            EXPECT_FALSE(key.OpenSubKey(String(u"Missing"), false));
        }
        Standard::VistaSupportRegistryKey vista(System::Win32::HKEY_LOCAL_MACHINE,
                                                String(u"Software\\Halden Corporation"), false);
        String text;
        EXPECT_FALSE(vista.GetValue(String(u"x"), text));
        Standard::LtdUserSupportRegistryKey limited(System::Win32::HKEY_LOCAL_MACHINE,
                                                    String(u"Software\\Halden Corporation"), false);
        EXPECT_FALSE(limited.GetValue(String(u"x"), text));

        Standard::IStandardConfiguration* configuration = Standard::CreateStandardConfiguration();
        ASSERT_NE(configuration, nullptr);
        try {
            configuration->GetUserCountryCode();
        } catch (const System::Exception&) {
            // No country here: only the traces count.
        }
        EXPECT_FALSE(configuration->IsFeatureEnabled(String(u"KWT")));
        configuration->GetUserLanguageCode();
        Standard::DestroyStandardConfiguration(configuration);

        Standard::IStandardExpressionTranslator* translator = Standard::CreateStandardExpressionTranslator();
        ASSERT_NE(translator, nullptr);
        Standard::ChannelInfo channel;
        channel.Name = String(u"NHK");
        translator->GetChannelExpression(channel);
        Standard::DestroyStandardExpressionTranslator(translator);
    }
    EXPECT_EQ(treeOf(prefix), before) << "after the library's reads";
}

using ReadsCreateNothing = Testing::PrefixTest;

TEST_F(ReadsCreateNothing, OnAFreshPrefix) {
    ASSERT_TRUE(treeOf(m_prefix.Path()).empty());
    expectReadsLeaveNoTrace(m_prefix.Path());
    EXPECT_TRUE(treeOf(m_prefix.Path()).empty());
}

// A machine hive and a configuration file, but no user hive yet.
TEST_F(ReadsCreateNothing, OnAPrefixWithoutAUserHive) {
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n");
    RegistryHive::OpenMachine(true)->SetValue(u"Software\\Halden Corporation", u"y", std::uint32_t{1});
    ASSERT_FALSE(fs::exists(m_prefix.Path() / "registry" / "users" / std::to_string(geteuid())));
    expectReadsLeaveNoTrace(m_prefix.Path());
}

// The user hive, once written, is read back through the read-only path; a
// user hive directory that is not the user's own is refused, not read.
TEST_F(ReadsCreateNothing, TheUserHiveIsReadOnceWritten) {
    const std::vector<std::string> get{"reg", "get", "HKCU", "Software\\Test", "v"};
    EXPECT_EQ(RunProcess(STANDARD_COMMAND, get).exitCode, 1);
    ASSERT_EQ(
        RunProcess(STANDARD_COMMAND, {"reg", "set", "HKCU", "Software\\Test", "v", "sz", "here"}).exitCode,
        0);
    const auto read = RunProcess(STANDARD_COMMAND, get);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "here\n");

    System::Win32::RegistryKey key(System::Win32::HKEY_CURRENT_USER, String(u"Software\\Test"), false);
    String text;
    ASSERT_TRUE(key.GetValue(String(u"v"), text));
    EXPECT_EQ(text, String(u"here"));
}

TEST_F(ReadsCreateNothing, AnOpenUserHiveDirectoryIsRefused) {
    const fs::path own = m_prefix.Path() / "registry" / "users" / std::to_string(geteuid());
    fs::create_directories(own);
    fs::permissions(own, fs::perms::owner_all | fs::perms::others_write);
    const auto result = RunProcess(STANDARD_COMMAND, {"reg", "get", "HKCU", "Software", "v"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(own.string()), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(own / "user.db"));
}

} // namespace
