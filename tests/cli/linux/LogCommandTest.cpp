// Linux only: the log lies on the machine's own C: on Windows, shared by every test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/DriveService.h"
#include "host/Environment.h"
#include "support/Subprocess.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::Testing::ProcessResult;
using Halden::Qm::Testing::RunProcess;
// The log lives on C:, which must count as an internal fixed drive: pinned,
// since the test prefix may lie on tmpfs (a RAM disk).
class LogCommand : public Halden::Qm::Testing::PrefixTest {
protected:
    // Only the type is pinned, and it must be fixed, since the log commands need C: to count as an
    // internal fixed drive.
    void SetUp() override { m_prefix.WriteFile("machine.toml", "[drives.c]\ntype = \"fixed\"\n"); }
};

// LC_ALL and LC_MESSAGES are set empty so that LANG selects English for the texts the tests search
// for.
const std::map<std::string, std::string> kEnglish{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C.UTF-8"}};

// Every log test runs the command with the English environment, so the expected error texts are
// stable.
ProcessResult standard(const std::vector<std::string>& arguments) {
    return RunProcess(STANDARD_COMMAND, arguments, kEnglish);
}

// The messages of a log as the command shows them, without their time.
std::vector<std::string> shownMessages(const std::string& name = "ErrorInfo") {
    const auto result = standard({"log", "show", name});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // A shown line is a bracketed date and time in two-digit fields, a space, and then the message
    // captured in group 1.
    static const std::regex line(R"(\[\d\d/\d\d/\d\d\]\[\d\d:\d\d:\d\d\] (.*))");
    std::vector<std::string> messages;
    std::size_t start = 0;
    // The loop walks stdout one newline at a time, so a final line without a newline is not
    // checked.
    for (std::size_t end = result.out.find('\n'); end != std::string::npos;
         start = end + 1, end = result.out.find('\n', start)) {
        std::smatch match;
        const std::string text = result.out.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(text, match, line)) << text;
        messages.push_back(match[1]);
    }
    return messages;
}

// Builds the log's Windows path and resolves it to the host file; each char of name widens to one
// UTF-16 unit, so only ASCII names map correctly, and an unresolvable path becomes empty.
std::filesystem::path logFile(const std::string& name = "ErrorInfo") {
    const std::u16string path = u"C:\\ProgramData\\Halden Corporation\\Lumen Entertainment\\1.0\\" +
                                std::u16string(name.begin(), name.end()) + u".log";
    return Halden::Qm::System::Host::Environment::Current().Drives().ResolvePath(path).value_or("");
}

TEST_F(LogCommand, RecordsAndShowsTheNewestLines) {
    // The carriage return and the line feed each become a space, so the two-part message is stored
    // as one line.
    EXPECT_EQ(standard({"log", "record", "one\r\ntwo"}).exitCode, 0);
    EXPECT_EQ(shownMessages(), std::vector<std::string>{"one  two"});
    // With --max 2, the log [one  two] becomes [one  two, a], then [a, b], then [b, c]: each
    // record appends one line and drops at most one old line.
    for (const char* message : {"a", "b", "c"}) {
        const auto result = standard({"log", "record", message, "--max", "2"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // One line is dropped per record at most: the window closes slowly.
    EXPECT_EQ(shownMessages(), (std::vector<std::string>{"b", "c"}));
    // A separate log name keeps its own file, and with --max 0 the new line is still recorded.
    EXPECT_EQ(standard({"log", "record", "日本語", "--name", "Other", "--max", "0"}).exitCode, 0);
    EXPECT_EQ(shownMessages("Other"), std::vector<std::string>{"日本語"});
}

TEST_F(LogCommand, ATroubleLeavesItsLine) {
    ASSERT_EQ(standard({"trouble", "8", "2000", "17", "-3"}).exitCode, 0);
    const auto messages = shownMessages();
    ASSERT_EQ(messages.size(), 1U);
    for (const char* part : {"2000", "17", "-3"}) {
        EXPECT_NE(messages[0].find(part), std::string::npos) << messages[0];
    }
}

TEST_F(LogCommand, ControlCharactersInALineAreShownEscaped) {
    std::filesystem::create_directories(logFile().parent_path());
    // The file is a UTF-16LE byte-order mark followed by a, LF, b, CR, LF; the explicit length of
    // 12 keeps the embedded zero bytes that a C string would end at.
    std::ofstream(logFile(), std::ios::binary) << std::string("\xFF\xFE"
                                                              "a\0\n\0b\0\r\0\n\0",
                                                              12);
    const auto result = standard({"log", "show"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // CR LF ends the line while the lone LF inside it is shown as \x0A, and a line with no time is
    // shown as it is.
    EXPECT_EQ(result.out, "a\\x0Ab\n");
}

TEST_F(LogCommand, ProblemsAreNamedWithStatus1Or2) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::string> arguments;
        int exitCode;
        const char* error;
    };
    // Makes only the log's folder, not the log file itself.
    const auto makeFolder = [] { std::filesystem::create_directories(logFile().parent_path()); };
    // The cases run in order and build on one another: the folder made in the second case stays,
    // and the mark-only file is shown again in the next case without being set up.
    const Case cases[] = {
        {"no folder yet",
         [] {},
         {"log", "show"},
         1,
         "no log ErrorInfo: the suite's common application-data folder"},
        {"no log yet", makeFolder, {"log", "show", "Other"}, 1, "no log C:\\ProgramData\\Halden Corporation"},
        {"an empty message",
         [] {},
         {"log", "record", ""},
         1,
         "not recorded: an empty message is not recorded"},
        {"a bad --max", [] {}, {"log", "record", "m", "--max", "-1"}, 2, "--max"},
        {"only the mark",
         [&] {
             makeFolder();
             std::ofstream(logFile(), std::ios::binary) << "\xFF\xFE";
         },
         {"log", "record", "m"},
         1,
         "nothing after its byte-order mark"},
        {"only the mark, shown", [] {}, {"log", "show"}, 1, "nothing after its byte-order mark"},
        {"a directory",
         [&] {
             // The mark-only file is replaced by an empty directory of the same name, and
             // recording must refuse it.
             std::filesystem::remove(logFile());
             std::filesystem::create_directory(logFile());
         },
         {"log", "record", "m"},
         1,
         "is not a regular file"},
        {"a link",
         [&] {
             std::filesystem::remove(logFile());
             // std::filesystem::remove deletes the empty directory, and a symbolic link then takes
             // its place.
             std::filesystem::create_symlink("/etc/passwd", logFile());
         },
         {"log", "show"},
         1,
         "is a symbolic link"},
        {"no command", [] {}, {"log"}, 2, "standard log needs a command (show, record)"},
    };
    // Argument errors give status 2, while missing or unusable logs give status 1, and no case may
    // print anything to stdout.
    for (const auto& test : cases) {
        test.setUp();
        const auto result = standard(test.arguments);
        EXPECT_EQ(result.exitCode, test.exitCode) << test.name << ": " << result.err;
        EXPECT_NE(result.err.find(test.error), std::string::npos) << test.name << ": " << result.err;
        EXPECT_EQ(result.out, "") << test.name;
    }
    // The link is still there after the loop, so showing the log neither replaced nor removed it.
    EXPECT_TRUE(std::filesystem::is_symlink(logFile()));
}

} // namespace
