/*
 * Tests how key paths are parsed and how key policies match them. Parse drops the empty segments
 * that repeated, leading or trailing backslashes leave. It refuses exact "." and ".." segments and
 * an embedded NUL. Default allows LocalMachine keys at or under Software\Halden Corporation,
 * compared without regard to case. FromEntries reads entries that start with a short or long root
 * name, matches keys by whole segments, and throws invalid_argument for an entry it cannot read.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "KeyPolicy.h"

namespace {

using namespace Halden::Qm::Standard::RegWriter;

// Records a test failure with the parser's error when text does not parse, and falls back to a
// default KeyPath so the Allows check after it still runs.
KeyPath parsed(std::u16string_view text) {
    std::string error;
    auto key = KeyPath::Parse(text, error);
    EXPECT_TRUE(key.has_value()) << error;
    return key.value_or(KeyPath{});
}

TEST(RegWriterKeyPath, EmptySegmentsDropAndDotSegmentsAreRefused) {
    struct Case {
        std::u16string_view text;
        std::optional<std::u16string> joined;
    };
    // Joined rebuilds the path with single backslashes, so "\\\\Software\\\\Halden Corporation\\"
    // joins to "Software\\Halden Corporation", and "" and "\\" both join to "". Only a segment
    // that is exactly "." or ".." is refused, so "..." stays.
    const Case cases[] = {
        {u"Software\\Halden Corporation", u"Software\\Halden Corporation"},
        {u"\\\\Software\\\\Halden Corporation\\", u"Software\\Halden Corporation"},
        {u"", u""},
        {u"\\", u""},
        {u"Software/Halden", u"Software/Halden"}, // a slash is part of a registry name
        {u"Software\\...\\x", u"Software\\...\\x"},
        {u"Software\\.\\x", std::nullopt},
        {u"Software\\Halden Corporation\\..\\..\\System", std::nullopt},
        {u"..", std::nullopt},
        {std::u16string_view(u"Software\0x", 10), std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto key = KeyPath::Parse(c.text, error);
        ASSERT_EQ(key.has_value(), c.joined.has_value()) << std::string(c.text.begin(), c.text.end());
        if (key) {
            EXPECT_EQ(key->Joined(), *c.joined);
        } else {
            // A refused path must always come with an error message.
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(RegWriterKeyPolicy, DefaultAllowsTheCompanyKeyOnly) {
    const auto policy = KeyPolicy::Default();
    struct Case {
        Root root;
        std::u16string_view key;
        bool allowed;
    };
    // Matching is by whole segments: "Halden Corporation2" and "Halden" share a prefix with the
    // allowed key and still fail, a leading System segment fails because matching starts at the
    // root, and ClassesRoot is refused for every key.
    const Case cases[] = {
        {Root::LocalMachine, u"Software\\Halden Corporation", true},
        {Root::LocalMachine, u"Software\\Halden Corporation\\Lumen\\Recorder", true},
        {Root::LocalMachine, u"SOFTWARE\\halden CORPORATION\\x", true},
        {Root::LocalMachine, u"\\Software\\\\Halden Corporation\\x\\", true},
        {Root::LocalMachine, u"Software", false},
        {Root::LocalMachine, u"", false},
        {Root::LocalMachine, u"Software\\Halden Corporation2", false},
        {Root::LocalMachine, u"Software\\Halden", false},
        {Root::LocalMachine, u"System\\Software\\Halden Corporation", false},
        {Root::LocalMachine, u"Software\\Classes\\CLSID", false},
        {Root::ClassesRoot, u"Software\\Halden Corporation", false},
        {Root::ClassesRoot, u"CLSID", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.Allows(c.root, parsed(c.key)), c.allowed)
            << RootName(c.root) << "\\" << std::string(c.key.begin(), c.key.end());
    }
}

TEST(RegWriterKeyPolicy, EntriesNameRootsAndKeys) {
    const auto policy = KeyPolicy::FromEntries(
        {"hkcr\\CLSID\\{CFFF4831-546C-4FC1-BF11-EBF95970EE0F}", "HKEY_LOCAL_MACHINE\\Software\\Other\\"});
    EXPECT_EQ(policy.Describe(),
              (std::vector<std::string>{"HKCR\\CLSID\\{CFFF4831-546C-4FC1-BF11-EBF95970EE0F}",
                                        "HKLM\\Software\\Other"}));
    EXPECT_TRUE(
        policy.Allows(Root::ClassesRoot, parsed(u"clsid\\{cfff4831-546c-4fc1-bf11-ebf95970ee0f}\\x")));
    // One key under its two names.
    EXPECT_TRUE(policy.Allows(Root::LocalMachine,
                              parsed(u"Software\\Classes\\CLSID\\{CFFF4831-546C-4FC1-BF11-EBF95970EE0F}")));
    EXPECT_FALSE(policy.Allows(Root::ClassesRoot, parsed(u"CLSID")));
    EXPECT_TRUE(policy.Allows(Root::LocalMachine, parsed(u"Software\\Other")));
    EXPECT_FALSE(policy.Allows(Root::LocalMachine, parsed(u"Software\\Halden Corporation")));

    // A bare root entry allows that whole root, even the empty path, and its LocalMachine
    // Software\Classes name, but not Software itself.
    const auto everything = KeyPolicy::FromEntries({"HKCR"});
    EXPECT_TRUE(everything.Allows(Root::ClassesRoot, parsed(u"")));
    EXPECT_TRUE(everything.Allows(Root::LocalMachine, parsed(u"Software\\Classes\\Any")));
    EXPECT_FALSE(everything.Allows(Root::LocalMachine, parsed(u"Software")));
}

TEST(RegWriterKeyPolicy, BadEntriesAreErrors) {
    // Each entry is refused: an empty one, an HKCU root, one with no root, one with a ".."
    // segment, and a root name with extra letters.
    for (const char* entry : {"", "HKCU\\Software", "Software\\Halden Corporation",
                              "HKLM\\Software\\..\\System", "HKLMX\\Software"}) {
        EXPECT_THROW(KeyPolicy::FromEntries({entry}), std::invalid_argument) << entry;
    }
}

} // namespace
