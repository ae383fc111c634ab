/*
 * Checks how MachineConfig reads the pins file machine.toml in the test prefix. Each case writes
 * the file through the fixture's m_prefix, calls MachineConfig::Load (or Parse on text), and then
 * checks either the typed getters or the text of the Corrupt HostError. The getters test false for
 * a key the file does not pin. Expected errors are matched as substrings, so each case pins the
 * file name and line and only as much of the message as it needs. Load is also checked to reread
 * the file only after it changes, and to leave objects it already returned untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/HostError.h"
#include "host/MachineConfig.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::MachineConfig;
using MachineConfigTest = Halden::Qm::Testing::PrefixTest;

// Returns the message of the HostError that Load throws, and checks that its kind is Corrupt. If
// Load succeeds it returns "no error", so a search for an expected substring fails and the case
// prints what actually came back. Only HostError is caught, so any other exception escapes and
// fails the test.
std::string loadError() {
    try {
        MachineConfig::Load();
    } catch (const HostError& error) {
        EXPECT_EQ(error.Kind(), HostErrorKind::Corrupt);
        return error.what();
    }
    return "no error";
}

TEST_F(MachineConfigTest, AbsentFilePinsNothing) {
    // Without a machine.toml, Load still returns a config object rather than throwing, and every
    // key reads as unpinned.
    const auto config = MachineConfig::Load();
    EXPECT_FALSE(config->GetBool("token.elevated"));
    EXPECT_FALSE(config->GetString("machine.model"));
}

TEST_F(MachineConfigTest, PinsAreRead) {
    // Pins three tables with three value kinds. A key the file never mentions
    // (account.administrator) still reads as unpinned.
    m_prefix.WriteFile("machine.toml",
                       "[token]\nelevated = true\n[os]\nmajor = 5\n[machine]\nmodel = \"TRM-KD10\"\n");
    const auto config = MachineConfig::Load();
    EXPECT_EQ(config->GetBool("token.elevated"), true);
    EXPECT_EQ(config->GetInteger("os.major"), 5);
    EXPECT_EQ(config->GetString("machine.model"), "TRM-KD10");
    EXPECT_FALSE(config->GetBool("account.administrator"));
}

TEST_F(MachineConfigTest, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"[token]\nelevated = true\nelevated = false\n", "machine.toml:3:"},
        {"[token]\nelevated = \n", "machine.toml:2:"},
        {"# pins\n[token]\nelevatd = true\n", "machine.toml:3: unknown key 'token.elevatd'"},
        {"[os]\nplatform = 2\nmajor = \"ten\"\n", "machine.toml:3: 'os.major' must be an integer"},
        {"[tokn]\n", "machine.toml:1: unknown key 'tokn'"},
        {"[token.elevated]\n", "machine.toml:1: 'token.elevated' must be a boolean"},
        {"token = true\n", "machine.toml:1: 'token' must be a table"},
        {"[[os]]\nmajor = 5\n", "machine.toml:1: 'os' must be a table"},
        {"\n\"token.elevated\" = true\n", "machine.toml:2: unknown key '\"token.elevated\"'"},
        {"[token]\n\"elevated.x\" = true\n", "machine.toml:2: unknown key 'token.\"elevated.x\"'"},
    };
    for (const auto& c : cases) {
        m_prefix.WriteFile("machine.toml", c.text);
        // loadError is called a second time only to show the actual message when the search fails.
        EXPECT_NE(loadError().find(c.expected), std::string::npos) << c.text << " -> " << loadError();
    }
}

// The os values are bounded to 0..4294967295 while TOML integers are 64-bit signed. A value past
// the bound but inside 64 bits gets the full message including the value; the two 64-bit extremes
// are matched only up to the start of that message. For a literal beyond 64 bits and for a signed
// hex literal, only the file and line are pinned.
TEST_F(MachineConfigTest, IntegersOutsideTheirRangeAreErrorsOfTheLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"[os]\nmajor = -1\n", "machine.toml:2: 'os.major' must be an integer from 0 to 4294967295, not -1"},
        {"[os]\nminor = 0\nbuild = 4294967296\n",
         "machine.toml:3: 'os.build' must be an integer from 0 to 4294967295, not 4294967296"},
        {"[os]\nplatform = -9223372036854775808\n",
         "machine.toml:2: 'os.platform' must be an integer from 0"},
        {"[os]\nminor = 9223372036854775807\n", "machine.toml:2: 'os.minor' must be an integer from 0"},
        {"# beyond 64 bits\n[os]\nmajor = 18446744073709551616\n", "machine.toml:3:"},
        {"os.major = -0x1\n", "machine.toml:1:"},
    };
    for (const auto& c : cases) {
        m_prefix.WriteFile("machine.toml", c.text);
        EXPECT_NE(loadError().find(c.expected), std::string::npos) << c.text << " -> " << loadError();
    }
}

TEST_F(MachineConfigTest, IntegersAtTheEndsOfTheirRangeAreRead) {
    // Both ends of the range are accepted in decimal and in hex; 0xFFFFFFFF is 4294967295, the
    // same upper bound.
    m_prefix.WriteFile("machine.toml",
                       "[os]\nplatform = 0\nmajor = 4294967295\nminor = 0x0\nbuild = 0xFFFFFFFF\n");
    const auto config = MachineConfig::Load();
    EXPECT_EQ(config->GetInteger("os.platform"), 0);
    EXPECT_EQ(config->GetInteger("os.major"), 4294967295);
    EXPECT_EQ(config->GetInteger("os.minor"), 0);
    EXPECT_EQ(config->GetInteger("os.build"), 4294967295);
}

// Builds UTF-8 from code points, so the test text shows which characters it holds.
std::string utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        // Code points below 0x80 take one byte, unchanged.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Characters that toml++ 3.3 misjudges when it asks whether they are white
// space (é § Ж Ⱡ 、 ぁ ﻷ), and characters of the private use areas beside the
// reader's stand-ins for them (U+F0000 to U+F0BCA).
const std::string kBeyondAscii =
    utf8(U"\u00e9\u00a7\u0416\u2c60\u3001\u3041\ufef7\ue000\U000EFFFF\U000F0BCB");

// The same non-ASCII run must come back byte for byte from each string form: basic, literal,
// multi-line literal and multi-line basic. The run also sits in comments and after a header, where
// it must not disturb reading the real value.
TEST_F(MachineConfigTest, TextBeyondAsciiIsReadAsWritten) {
    // ASCII on both sides of the run, so a byte lost or added at either edge changes the result.
    const std::string model = "TRM " + kBeyondAscii + " end";
    struct Case {
        std::string text;
        std::string model;
    };
    const Case cases[] = {
        {"[machine]\nmodel = \"" + model + "\"\n", model},
        {"[machine]\nmodel = '" + model + "'\n", model},
        {"[machine]\nmodel = '''\n" + model + "'''\n", model},
        {"[machine]\nmodel = \"\"\"\\\n   " + model + "\"\"\"\n", model}, // after a line-ending backslash
        {"# " + model + "\n[machine] # " + model + "\nmodel = \"x\"\n", "x"},
        {"\xEF\xBB\xBF[machine]\nmodel = \"x\"\n", "x"}, // a byte-order mark
        {"[machine]\nmodel = \"\\u00e9\\u3041\\U000F0BCB\"\n", utf8(U"\u00e9\u3041\U000F0BCB")}, // escapes
    };
    for (const auto& c : cases) {
        m_prefix.WriteFile("machine.toml", c.text);
        EXPECT_EQ(MachineConfig::Load()->GetString("machine.model"), c.model) << c.text;
    }
}

// Non-ASCII characters are refused in a bare key, after a number and after a backslash, each at
// its own line. A quoted non-ASCII key is readable but unknown, and the message repeats it as
// written. Bytes that are not UTF-8 get their own message. Code points from U+F0000 to U+F0BCA are
// refused even when they come from an escape, while U+F0BCB, which is in kBeyondAscii, is read.
TEST_F(MachineConfigTest, UnusableTextIsAnErrorOfTheLine) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"[token]\nelevated" + utf8(U"\u00a7") + " = true\n", "machine.toml:2:"},
        {"[os]\nmajor = 1" + utf8(U"\ufef7") + "\n", "machine.toml:2:"},
        {"[os]\nmajor = 41." + utf8(U"\u3041") + "\"" + kBeyondAscii + "\"\n", "machine.toml:2:"},
        {"\n[machine]\nmodel = \"\"\"\\" + utf8(U"\u00a7") + "\"\"\"\n", "machine.toml:3:"},
        {"[token]\n\"" + kBeyondAscii + "\" = true\n",
         "machine.toml:2: unknown key 'token." + kBeyondAscii + "'"},
        {"[machine]\n\nmodel = \"\xC0\xA7\"\n", "machine.toml:3: the text is not UTF-8"},   // overlong
        {"[machine]\nmodel = \"\xED\xA0\x80\"\n", "machine.toml:2: the text is not UTF-8"}, // a surrogate
        {"# \xC3\n[machine]\nmodel = \"x\"\n", "machine.toml:1: the text is not UTF-8"},    // cut short
        {"[machine]\nmodel = \"" + utf8(U"\U000F0000") + "\"\n",
         "machine.toml:2: character U+F0000 is not allowed"},
        {"# " + utf8(U"\U000F0BCA") + "\n", "machine.toml:1: character U+F0BCA is not allowed"},
        {"[machine]\nmodel = \"\\U000f0001\"\n", "machine.toml:2: character U+F0001 is not allowed"},
    };
    for (const auto& c : cases) {
        m_prefix.WriteFile("machine.toml", c.text);
        EXPECT_NE(loadError().find(c.expected), std::string::npos) << c.text << " -> " << loadError();
    }
}

// Parse takes the text and a file name without touching the prefix. Every input here must fail as
// a HostError rather than as another exception or a crash: a NUL inside a string, a float beyond
// double range as an integer pin, 300 nested brackets as a header and as a value, bytes that are
// not UTF-8 at the start, and a leading-zero integer.
TEST_F(MachineConfigTest, ParseThrowsOnlyHostErrors) {
    // The fuzzer's property, on a few inputs that once tripped TOML readers.
    const std::string inputs[] = {
        std::string("a = \"\0\"\n", 7),        "[os]\nmajor = 1e400\n", std::string(300, '['),
        "a = " + std::string(300, '[') + "\n", "\xff\xfe[os]\n",        "[os]\nmajor = 00\n",
    };
    for (const auto& input : inputs) {
        EXPECT_THROW(MachineConfig::Parse(input, "fuzz.toml"), HostError) << input;
    }
}

} // namespace

namespace {

// Load keeps the parsed config and rereads the file only when it changes. A removed file drops
// back to no pins. A failed parse is rethrown on every Load until the file is written again. A
// config object returned earlier keeps the values it was read with, so callers can hold it across
// reloads.
TEST_F(MachineConfigTest, IsReadAgainOnlyWhenTheFileChanges) {
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n");
    const auto first = MachineConfig::Load();
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n");
    EXPECT_EQ(MachineConfig::Load()->GetBool("token.elevated"), false) << "a change of the same size is seen";
    std::filesystem::remove(m_prefix.Path() / "machine.toml");
    EXPECT_FALSE(MachineConfig::Load()->GetBool("token.elevated"));
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = \n");
    EXPECT_NE(loadError(), "no error");
    EXPECT_NE(loadError(), "no error") << "the error stays until the file changes";
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n");
    EXPECT_EQ(MachineConfig::Load()->GetBool("token.elevated"), true);
    EXPECT_EQ(first->GetBool("token.elevated"), true) << "a pins object handed out stays as it was";
}

TEST_F(MachineConfigTest, ADirectoryIsNotAPinsFile) {
    // An existing path that is a directory is reported as Corrupt, which loadError checks, rather
    // than read as an absent file.
    std::filesystem::create_directory(m_prefix.Path() / "machine.toml");
    EXPECT_NE(loadError().find("not a regular file"), std::string::npos) << loadError();
}

} // namespace

namespace {

TEST_F(MachineConfigTest, DrivePinsAreRead) {
    // Drive tables are named drives.<letter>, and the letter keeps the case written in the file
    // (drives.E). free_bytes holds values past 32 bits; 5368709120 is 5 × 1073741824.
    m_prefix.WriteFile("machine.toml",
                       "[drives.d]\npath = \"/srv/recordings\"\ntype = \"fixed\"\nbus = \"usb\"\n"
                       "filesystem = \"NTFS\"\nfree_bytes = 5368709120\n"
                       "[drives.E]\ntype = \"absent\"\n");
    const auto config = MachineConfig::Load();
    EXPECT_EQ(config->GetString("drives.d.path"), "/srv/recordings");
    EXPECT_EQ(config->GetString("drives.d.type"), "fixed");
    EXPECT_EQ(config->GetString("drives.d.bus"), "usb");
    EXPECT_EQ(config->GetString("drives.d.filesystem"), "NTFS");
    EXPECT_EQ(config->GetInteger("drives.d.free_bytes"), 5368709120);
    EXPECT_EQ(config->GetString("drives.E.type"), "absent");
}

// A drive table must be named by one letter and must be a table. type and bus must come from fixed
// lists, and type is compared with its case, so Fixed fails. path must be absolute and contain no
// NUL. filesystem must be 1 to 31 long; the eight-times-NTFS name is 32 and fails. free_bytes
// takes the non-negative 64-bit range. The same letter in two cases counts as one drive pinned
// twice and is reported at the first table's line.
TEST_F(MachineConfigTest, DrivePinsTheLibraryCannotUseAreErrorsOfTheLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"[drives.dd]\ntype = \"fixed\"\n", "machine.toml:1: 'drives.dd' must be named by a drive letter"},
        {"[drives.1]\n", "machine.toml:1: 'drives.1' must be named by a drive letter"},
        {"[drives]\nd = 1\n", "machine.toml:2: 'drives.d' must be a table"},
        {"[drives.d]\ntype = \"Fixed\"\n", "machine.toml:2: 'drives.d.type' must be one of fixed, removable, "
                                           "remote, cdrom, ramdisk, absent, not "
                                           "'Fixed'"},
        {"[drives.d]\nbus = \"thunderbolt\"\n", "machine.toml:2: 'drives.d.bus' must be one of usb, 1394"},
        {"[drives.d]\npath = \"srv/rec\"\n", "machine.toml:2: 'drives.d.path' must be an absolute host path"},
        {"[drives.d]\npath = \"/a\\u0000b\"\n",
         "machine.toml:2: 'drives.d.path' must be an absolute host path"},
        {"[drives.d]\nfilesystem = \"\"\n",
         "machine.toml:2: 'drives.d.filesystem' must be a name of 1 to 31"},
        {"[drives.d]\nfilesystem = \"NTFSNTFSNTFSNTFSNTFSNTFSNTFSNTFS\"\n",
         "machine.toml:2: 'drives.d.filesystem' must be a name of 1 to 31"},
        {"[drives.d]\nfree_bytes = -1\n",
         "machine.toml:2: 'drives.d.free_bytes' must be an integer from 0 to 9223372036854775807, not -1"},
        {"[drives.d]\nsize = 1\n", "machine.toml:2: unknown key 'drives.d.size'"},
        {"[drives.D]\ntype = \"fixed\"\n[drives.d]\ntype = \"fixed\"\n",
         "machine.toml:1: drive d is pinned twice ('drives.d' and 'drives.D')"},
    };
    for (const auto& c : cases) {
        m_prefix.WriteFile("machine.toml", c.text);
        EXPECT_NE(loadError().find(c.expected), std::string::npos) << c.text << " -> " << loadError();
    }
}

} // namespace
