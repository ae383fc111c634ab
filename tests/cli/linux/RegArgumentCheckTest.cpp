// Linux only: the command's registry is the machine's on Windows; arguments are bytes on Linux alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::RunProcess;

// The test key under HKLM; it must stay absent until the well-formed writes, which the exit-1
// reads check.
const std::string kKey = "Software\\Halden Corporation\\Test";

class RegArgumentCheck : public Halden::Qm::Testing::PrefixTest {
protected:
    // An elevated token lets the well-formed HKLM writes reach the hive directly.
    void SetUp() override { m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n"); }
};

// Quotes each argument and appends a space, so failure messages show empty and blank-padded
// arguments plainly.
std::string shown(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        text += "'" + arg + "' ";
    }
    return text;
}

// The library would read each of these as U+FFFD, so names differing only
// there would meet in one value: the command takes none of them.
TEST_F(RegArgumentCheck, IllFormedUtf8IsRefusedNamingTheArgument) {
    // named is the text the error must contain. Arguments count from 1 with "reg" as the first, so
    // the value name after the key is argument 5, and the offending bytes show as \x escapes.
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const std::vector<Case> cases{
        {{"reg", "set", "HKLM", kKey, "a\xFF", "sz", "v"}, "argument 5 'a\\xFF'"},
        {{"reg", "set", "HKLM", kKey, "a\xFE", "sz", "v"}, "argument 5 'a\\xFE'"},
        {{"reg", "set", "HKLM", kKey + "\xC0\xAF", "n", "sz", "v"}, "argument 4"}, // overlong '/'
        {{"reg", "set", "HKLM", kKey, "n", "sz", "\xED\xA0\x80"},
         "argument 7 '\\xED\\xA0\\x80'"},                                                // surrogate
        {{"reg", "set", "HKLM", kKey, "n", "multi_sz", "ok", "\xE3\x81"}, "argument 8"}, // cut short
        {{"reg", "get", "HKLM", kKey, "\xF4\x90\x80\x80"}, "argument 5"},                // above U+10FFFF
        {{"trouble", "3", "1", "\x80"}, "argument 4"},
        {{"re\xFF"}, "argument 1"},
    };
    for (const auto& c : cases) {
        const auto result = RunProcess(STANDARD_COMMAND, c.args);
        EXPECT_EQ(result.exitCode, 2) << shown(c.args);
        EXPECT_NE(result.err.find(c.named), std::string::npos) << c.named << " in " << result.err;
        EXPECT_NE(result.err.find("is not well-formed UTF-8"), std::string::npos) << result.err;
    }
    // Had any rejected set written, the key would exist and this listing would exit 0.
    EXPECT_EQ(RunProcess(STANDARD_COMMAND, {"reg", "keys", "HKLM", kKey}).exitCode, 1); // nothing written

    // U+FFFD itself is a character like any other.
    ASSERT_EQ(RunProcess(STANDARD_COMMAND, {"reg", "set", "HKLM", kKey, "a\xEF\xBF\xBD", "sz", "v"}).exitCode,
              0);
    // Together with the U+FFFD name this gives two distinct names, which the listing below must
    // keep apart.
    ASSERT_EQ(RunProcess(STANDARD_COMMAND, {"reg", "set", "HKLM", kKey, "\xE6\x97\xA5", "sz", "w"}).exitCode,
              0);
    EXPECT_EQ(RunProcess(STANDARD_COMMAND, {"reg", "values", "HKLM", kKey}).out,
              "a\xEF\xBF\xBD\n\xE6\x97\xA5\n");
}

TEST_F(RegArgumentCheck, NumbersArePlainDecimalOrHexadecimalWhereAllowed) {
    const std::vector<std::string> notNumbers{"",   " 104", "104 ", "+104", "1e3",     "1_000", "10abc",
                                              "0x", "0x 1", "0x1G", "1.0",  "\xD9\xA3" /* Arabic 3 */};
    // Each text is refused both as trouble's second number and as a dword, and both messages must
    // quote it.
    for (const auto& text : notNumbers) {
        const auto code = RunProcess(STANDARD_COMMAND, {"trouble", "3", text});
        EXPECT_EQ(code.exitCode, 2) << "'" << text << "' " << code.out;
        EXPECT_NE(code.err.find("'" + text + "' is not"), std::string::npos) << code.err;
        const auto dword = RunProcess(STANDARD_COMMAND, {"reg", "set", "HKLM", kKey, "N", "dword", text});
        EXPECT_EQ(dword.exitCode, 2) << "'" << text << "'";
        EXPECT_NE(dword.err.find("'" + text + "' is not"), std::string::npos) << dword.err;
    }
    // Hexadecimal and a sign are for the numbers that take them.
    const std::vector<std::vector<std::string>> outOfForm{{"trouble", "0x10", "1"},
                                                          {"trouble", "3", "2147483648"},
                                                          {"trouble", "3", "1", "-2147483649", "0"},
                                                          {"reg", "set", "HKLM", kKey, "N", "dword", "-0"}};
    // 2147483648 is one past the largest 32-bit signed value and -2147483649 one below the
    // smallest; trouble's first number takes no hexadecimal, and a dword takes no sign, not even
    // on zero.
    for (const auto& args : outOfForm) {
        EXPECT_EQ(RunProcess(STANDARD_COMMAND, args).exitCode, 2) << shown(args);
    }
    EXPECT_EQ(RunProcess(STANDARD_COMMAND, {"reg", "get", "HKLM", kKey, "N"}).exitCode, 1); // nothing written

    // Leading zeros are decimal, not octal.
    const auto padded =
        RunProcess(STANDARD_COMMAND, {"trouble", "010", "2000", "-2147483648", "0017", "--json"});
    ASSERT_EQ(padded.exitCode, 0) << padded.err;
    // 010 and 0017 must give the same output as 10 and 17, where octal would read them as 8 and
    // 15; -2147483648, the smallest signed value, is accepted.
    EXPECT_EQ(padded.out,
              RunProcess(STANDARD_COMMAND, {"trouble", "10", "2000", "-2147483648", "17", "--json"}).out);
    // An uppercase 0X prefix and mixed-case digits are accepted: 0x1f is 16 + 15 = 31.
    ASSERT_EQ(RunProcess(STANDARD_COMMAND, {"reg", "set", "HKLM", kKey, "N", "dword", "0X1f"}).exitCode, 0);
    EXPECT_EQ(RunProcess(STANDARD_COMMAND, {"reg", "get", "HKLM", kKey, "N"}).out, "31\n");
}

} // namespace
