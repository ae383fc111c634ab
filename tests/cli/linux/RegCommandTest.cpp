// Linux only: the command's registry is the machine's on Windows, shared by every test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/RegistryWriterProtocol.h"
#include "host/linux/FrameSocket.h"
#include "support/BackgroundProcess.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::ProcessResult;
using Halden::Qm::Testing::RunProcess;

const std::string kKey = "Software\\Halden Corporation\\Test";

// Each test starts with an elevated token pinned; tests that need another token rewrite
// machine.toml, and later commands read the new pins.
class RegCommand : public Halden::Qm::Testing::PrefixTest {
protected:
    // An elevated token: machine writes go straight to the hive.
    void SetUp() override { m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n"); }

    // Takes the arguments by value so it can put "reg" in front of its own copy before running the
    // command.
    static ProcessResult Reg(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "reg");
        return RunProcess(STANDARD_COMMAND, arguments);
    }
};

TEST_F(RegCommand, ValuesOfEveryTypeRoundTrip) {
    struct Case {
        std::vector<std::string> set; // NAME TYPE VALUE...
        std::string type;
        std::string printed;
    };
    // Hex dword 0x1F prints as 31. Binary joins its hex arguments and prints them uppercase, so
    // 00ff7A and 10 give 00FF7A10. A multi_sz with no strings prints nothing, and the empty name
    // is the key's default value.
    const std::vector<Case> cases{
        {{"Text", "sz", "D:\\Recordings \xC3\xA9"}, "sz", "D:\\Recordings \xC3\xA9\n"},
        {{"Empty", "sz", ""}, "sz", "\n"},
        {{"Number", "dword", "4294967295"}, "dword", "4294967295\n"},
        {{"Hex", "dword", "0x1F"}, "dword", "31\n"},
        {{"List", "multi_sz", "one", "two words"}, "multi_sz", "one\ntwo words\n"},
        {{"NoStrings", "multi_sz"}, "multi_sz", ""},
        {{"Bytes", "binary", "00ff7A", "10"}, "binary", "00FF7A10\n"},
        {{"", "sz", "default value"}, "sz", "default value\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> set{"set", "HKLM", kKey};
        set.insert(set.end(), c.set.begin(), c.set.end());
        const auto written = Reg(set);
        ASSERT_EQ(written.exitCode, 0) << c.set.front() << written.err;
        // Reads back with --type and the long root name, which the command must accept as well as
        // HKLM.
        const auto read = Reg({"get", "--type", c.type, "HKEY_LOCAL_MACHINE", kKey, c.set.front()});
        EXPECT_EQ(read.exitCode, 0) << c.set.front() << read.err;
        EXPECT_EQ(read.out, c.printed) << c.set.front();
    }
    // Without a type, any value reads as text.
    EXPECT_EQ(Reg({"get", "HKLM", kKey, "Number"}).out, "4294967295\n");
    // A binary value read without a type prints its bytes as hex, the same as with --type binary.
    EXPECT_EQ(Reg({"get", "HKLM", kKey, "Bytes"}).out, "00FF7A10\n");
}

TEST_F(RegCommand, ListsKeysAndValuesAndReportsWhatIsAbsent) {
    ASSERT_EQ(Reg({"set", "HKLM", kKey + "\\B", "x", "sz", "1"}).exitCode, 0);
    ASSERT_EQ(Reg({"set", "HKLM", kKey + "\\a", "y", "dword", "2"}).exitCode, 0);
    ASSERT_EQ(Reg({"set", "HKLM", kKey, "Second", "sz", "2"}).exitCode, 0);
    ASSERT_EQ(Reg({"set", "HKLM", kKey, "First", "sz", "1"}).exitCode, 0);

    // Sub-keys B and a were made in the other order; the expected B before a shows the listing
    // orders by character code, not ignoring case.
    const auto keys = Reg({"keys", "HKLM", kKey});
    EXPECT_EQ(keys.exitCode, 0) << keys.err;
    EXPECT_EQ(keys.out, "B\na\n");
    // The root name is taken in lower case too; First comes before Second though it was written
    // second.
    const auto values = Reg({"values", "hklm", kKey});
    EXPECT_EQ(values.exitCode, 0) << values.err;
    EXPECT_EQ(values.out, "First\nSecond\n");

    const auto absentValue = Reg({"get", "HKLM", kKey, "Third"});
    // An absent value exits 1 with a message on the error stream and nothing on the output.
    EXPECT_EQ(absentValue.exitCode, 1);
    EXPECT_TRUE(absentValue.out.empty());
    EXPECT_FALSE(absentValue.err.empty());
}

// What is absent exits 1 and says what: a missing key is not an empty one, and
// a value of another type is not a missing value. The same with or without rights.
TEST_F(RegCommand, AbsentKeysAndValuesAndOtherTypesExitWithStatus1) {
    ASSERT_EQ(Reg({"set", "HKLM", kKey, "Text", "sz", "1"}).exitCode, 0);
    ASSERT_EQ(Reg({"set", "HKLM", kKey, "Number", "dword", "2"}).exitCode, 0);
    ASSERT_EQ(Reg({"set", "HKCU", kKey, "Text", "sz", "1"}).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // HKU is a root the reading commands take and report as no key, while a set under HKU is a bad
    // argument with status 2 in the test further down.
    const std::vector<Case> cases{
        {{"get", "HKLM", kKey, "Third"}, "no value 'Third' under HKLM\\" + kKey},
        {{"get", "HKLM", "Software\\Absent", "x"}, "no value 'x'"},
        {{"get", "--type", "dword", "HKLM", kKey, "Text"},
         "value 'Text' under HKLM\\" + kKey + " is sz, not dword"},
        {{"get", "--type", "binary", "HKLM", kKey, "Number"}, "is dword, not binary"},
        {{"get", "--type", "multi_sz", "HKCU", kKey, "Text"}, "is sz, not multi_sz"},
        {{"keys", "HKLM", "Software\\Absent"}, "no key HKLM\\Software\\Absent"},
        {{"values", "HKLM", kKey + "\\Absent"}, "no key"},
        {{"keys", "HKCU", "Software\\Absent"}, "no key"},
        {{"values", "HKCR", "CLSID\\{absent}"}, "no key"},
        {{"keys", "HKU", kKey}, "no key"},
    };
    // Both passes rewrite machine.toml before running the same cases, so a missing key or a type
    // mismatch must read the same with and without an elevated token.
    for (const bool elevated : {true, false}) {
        m_prefix.WriteFile("machine.toml",
                           elevated ? "[token]\nelevated = true\n" : "[token]\nelevated = false\n");
        for (const auto& c : cases) {
            const auto result = Reg(c.args);
            EXPECT_EQ(result.exitCode, 1) << c.message << " elevated " << elevated;
            EXPECT_TRUE(result.out.empty()) << result.out;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        }
        // An existing key without sub-keys lists nothing, successfully.
        const auto none = Reg({"keys", "HKLM", kKey});
        // Status 0 with empty output sets a key without sub-keys apart from a missing key, which
        // exits 1.
        EXPECT_EQ(none.exitCode, 0) << none.err;
        EXPECT_TRUE(none.out.empty()) << none.out;
        // The values set before the loop survive both passes, listed in name order.
        EXPECT_EQ(Reg({"values", "HKLM", kKey}).out, "Number\nText\n");
    }
}

TEST_F(RegCommand, CurrentUserAndClassesRootKeysAreTheirOwn) {
    ASSERT_EQ(Reg({"set", "HKCU", kKey, "Where", "sz", "user"}).exitCode, 0);
    ASSERT_EQ(Reg({"set", "HKCR", "CLSID\\{1}", "", "sz", "class"}).exitCode, 0);
    EXPECT_EQ(Reg({"get", "HKCU", kKey, "Where"}).out, "user\n");
    // The HKCU write left HKLM untouched, so the same name there is absent and exits 1.
    EXPECT_EQ(Reg({"get", "HKLM", kKey, "Where"}).exitCode, 1);
    EXPECT_EQ(Reg({"get", "HKCR", "CLSID\\{1}", ""}).out, "class\n");
    // The HKCR default value is expected to read the same under HKLM\Software\Classes.
    EXPECT_EQ(Reg({"get", "HKLM", "Software\\Classes\\CLSID\\{1}", ""}).out, "class\n");
}

TEST_F(RegCommand, ShadowKeepsALimitedUsersOwnValue) {
    ASSERT_EQ(Reg({"set", "HKLM", kKey, "Folder", "sz", "machine"}).exitCode, 0);
    // From here the account is pinned as no administrator, which the shadow reads and writes below
    // depend on.
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = true\n[account]\nadministrator = false\n");

    // The machine value was written without a stamp: any stamped shadow wins.
    EXPECT_EQ(Reg({"get", "--shadow", "HKLM", kKey, "Folder"}).out, "machine\n");
    // The shadow write lands in HKCU under the two prefixed names listed below, leaving the
    // machine value as it was.
    ASSERT_EQ(Reg({"set", "--shadow", "HKLM", kKey, "Folder", "sz", "mine"}).exitCode, 0);
    EXPECT_EQ(Reg({"get", "--shadow", "HKLM", kKey, "Folder"}).out, "mine\n");
    EXPECT_EQ(Reg({"get", "HKLM", kKey, "Folder"}).out, "machine\n");
    EXPECT_EQ(Reg({"get", "HKCU", kKey, "LUSRK_HKLM:Folder"}).out, "mine\n");
    EXPECT_EQ(Reg({"values", "HKCU", kKey}).out, "LUSRK_HKLM:Folder\nLUSRK_TIME:Folder\n");
}

// Each case is malformed: too few or too many arguments; an unknown root, type or subcommand;
// dword text that is not a number, too large (4294967296 is one past the largest 32-bit value) or
// negative; binary text of three digits or with non-hex letters; or a write under HKU.
TEST_F(RegCommand, BadArgumentsExitWithStatus2) {
    const std::vector<std::vector<std::string>> cases{
        {},
        {"get", "HKLM", kKey},
        {"get", "HKXX", kKey, "Name"},
        {"get", "--type", "qword", "HKLM", kKey, "Name"},
        {"set", "HKLM", kKey, "Name", "qword", "1"},
        {"set", "HKLM", kKey, "Name", "sz"},
        {"set", "HKLM", kKey, "Name", "sz", "a", "b"},
        {"set", "HKLM", kKey, "Name", "dword", "x"},
        {"set", "HKLM", kKey, "Name", "dword", "4294967296"},
        {"set", "HKLM", kKey, "Name", "dword", "-1"},
        {"set", "HKLM", kKey, "Name", "binary", "abc"},
        {"set", "HKLM", kKey, "Name", "binary", "zz"},
        {"set", "HKU", kKey, "Name", "sz", "x"},
        {"keys", "HKLM"},
        {"list", "HKLM", kKey},
    };
    for (const auto& args : cases) {
        const auto result = Reg(args);
        std::string shown;
        for (const auto& arg : args) {
            shown += arg + " ";
        }
        EXPECT_EQ(result.exitCode, 2) << shown << result.err;
        EXPECT_FALSE(result.err.empty()) << shown;
    }
    // A set with a bad dword or type must not have written Name before refusing it.
    EXPECT_EQ(Reg({"get", "HKLM", kKey, "Name"}).exitCode, 1); // nothing was written
}

TEST_F(RegCommand, WithoutRightsTheRegistryWriterMakesTheWrite) {
    // The value already holds what is written: the write is still skipped, and said so.
    ASSERT_EQ(Reg({"set", "HKLM", kKey, "Count", "dword", "5"}).exitCode, 0);
    m_prefix.WriteFile("machine.toml", "[token]\nelevated = false\n");
    // Without an elevated token the HKLM write needs the writer service; with none running it is
    // skipped and exits 1, even though the value already holds 5.
    const auto unwritten = Reg({"set", "HKLM", kKey, "Count", "dword", "5"});
    EXPECT_EQ(unwritten.exitCode, 1);
    EXPECT_NE(unwritten.err.find("value 'Count' under HKLM\\" + kKey +
                                 ": skipped: no registry writer service answers"),
              std::string::npos)
        << unwritten.err;

    // The service listens on a socket, named by the protocol, inside the prefix, so the test waits
    // for that path to accept a connection.
    const auto socket = m_prefix.Path() / Halden::Qm::System::Host::WriterProtocol::kSocketName;
    // Started in the foreground on this prefix, with its output kept in service.out for the
    // failure messages.
    Halden::Qm::Testing::BackgroundProcess service(STANDARD_REGWRITER,
                                                   {"--foreground", "--prefix", m_prefix.Path().string()},
                                                   m_prefix.Path() / "service.out");
    // Readiness only; the bound keeps a broken service from hanging the suite.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each try waits up to a second; between tries the test checks that the service still runs and
    // that thirty seconds have not passed, then sleeps 10 ms.
    while (!Halden::Qm::System::Host::FrameSocket::Connect(socket, std::chrono::milliseconds(1000))) {
        ASSERT_TRUE(service.Running()) << service.Output();
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Now the unprivileged write is carried by the service and succeeds silently, and the new
    // value reads back.
    const auto written = Reg({"set", "HKLM", kKey, "Count", "dword", "6"});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(written.err.empty()) << written.err;
    EXPECT_EQ(Reg({"get", "HKLM", kKey, "Count"}).out, "6\n");
    // The service writes only its allowed keys.
    const auto refused = Reg({"set", "HKLM", "Software\\Elsewhere", "Count", "dword", "5"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("refused by the registry writer service"), std::string::npos) << refused.err;
    EXPECT_EQ(Reg({"keys", "HKLM", "Software\\Elsewhere"}).exitCode, 1);
}

} // namespace

namespace {

// A hive that cannot be read is an error naming its file, for every reading
// subcommand: never "no value" or "no key".
TEST_F(RegCommand, AnUnreadableMachineHiveIsAnErrorNotAnAbsence) {
    // A directory where the machine hive file belongs makes the hive unreadable without removing
    // it.
    std::filesystem::create_directories(m_prefix.Path() / "registry" / "machine.db");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"get", "HKLM", kKey, "Value"}, {"keys", "HKLM", kKey}, {"values", "HKLM", kKey}}) {
        const auto result = Reg(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.front();
        EXPECT_NE(result.err.find("machine.db"), std::string::npos)
            << arguments.front() << ": " << result.err;
        // The message must not fall back to absence wording, which would hide the broken hive.
        EXPECT_EQ(result.err.find("no value"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("no key"), std::string::npos) << result.err;
    }
}

} // namespace
