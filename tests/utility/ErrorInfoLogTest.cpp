#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Standard/EndUserTroubleExpression.h"
#include "Standard/IStandardUtility.h"
#include "System/String.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/SyncService.h"
#include "support/ErrorInfoLogFiles.h"
#include "support/TestDrives.h"
#include "support/TestPrefix.h"
#include "support/TestStrings.h"
#include "support/WorkerProcess.h"
#include "utility/ErrorInfoLog.h"
#include "utility/RecordErrorInfoImpl.h"

// Per platform, chosen by the include path: support/linux or support/windows.
#include "HostFiles.h"

namespace {

using namespace std::chrono_literals;
using namespace Halden::Qm::Standard;
using namespace Halden::Qm::Standard::ErrorInfoLog;
using Halden::Qm::System::String;
using Halden::Qm::System::Host::Environment;
using Halden::Qm::System::Host::ScopedEnvironment;
using Halden::Qm::Testing::IsFileLink;
using Halden::Qm::Testing::kReadableByAllMode;
using Halden::Qm::Testing::MakeFileLink;
using Halden::Qm::Testing::Worker;
using Halden::Qm::Testing::WorkerArgument;
using Halden::Qm::Testing::WorkerArguments;
using Halden::Qm::Testing::WorkerPath;
using Halden::Qm::Testing::WorkerProcess;
using Lines = std::vector<std::u16string>;
using namespace Halden::Qm::Testing::ErrorInfoLogFiles;

// How long the test waits for a worker, and a record for the mutex once its
// holder has let go: a bound against a hang on a loaded machine (Wine's one
// server serves every test running at once), never a measure of speed.
constexpr auto kLongWait = 120s;

// The bytes of UTF-16 little-endian text.
std::string bytesOf(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// A log file's content: the mark and the text.
std::string logOf(std::u16string_view text) { return "\xFF\xFE" + bytesOf(text); }

// -- The format.

TEST(ErrorInfoLogFormat, ReadingFollowsTheLogsRules) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<Lines> lines;
    };
    const std::u16string pair = u"\U0001F600";
    const Case cases[] = {
        {"an empty file holds no lines", "", Lines{}},
        {"only the mark cannot be read", "\xFF\xFE", std::nullopt},
        {"one byte cannot be read", "\xFF", std::nullopt},
        {"the mark is not examined", "AB" + bytesOf(u"x\r\n"), Lines{u"x"}},
        {"lines in order", logOf(u"a\r\nb b\r\n"), Lines{u"a", u"b b"}},
        {"no final CR LF drops the fragment", logOf(u"a\r\nfragment"), Lines{u"a"}},
        {"no CR LF at all", logOf(u"fragment"), Lines{}},
        {"empty lines are skipped", logOf(u"\r\n\r\na\r\n\r\n"), Lines{u"a"}},
        {"a lone CR or LF stays in its line", logOf(u"a\rb\nc\r\n"), Lines{u"a\rb\nc"}},
        {"a NUL is a character", logOf(std::u16string(u"a\0b\r\n", 5)), Lines{std::u16string(u"a\0b", 3)}},
        {"an odd last byte is a unit", logOf(u"a\r\n") + "B", Lines{u"a"}},
        {"an odd byte before CR LF",
         "\xFF\xFE"
         "A" +
             std::string("\x0D\x00\x0A\x00", 4),
         Lines{}},
        {"a long line is cut to 4096", logOf(std::u16string(5000, u'x') + u"\r\n"),
         Lines{std::u16string(4096, u'x')}},
        {"a pair across the cut is dropped whole", logOf(std::u16string(4095, u'x') + pair + u"\r\n"),
         Lines{std::u16string(4095, u'x')}},
        {"UTF-8 text reads as UTF-16 units",
         "\xFF\xFE"
         "ab\r\ncd\r\n",
         Lines{}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ParseLines(test.content), test.lines) << test.name;
    }
}

TEST(ErrorInfoLogFormat, ANewLineHasThePrefixAndTheCleanedMessage) {
    struct Case {
        const char* name;
        std::u16string message;
        std::u16string shown;
    };
    const std::u16string pair = u"\U0001F600";
    const Case cases[] = {
        {"plain", u"Disk full", u"Disk full"},
        {"CR LF between words is two spaces", u"one\r\ntwo\nthree\rfour", u"one  two three four"},
        {"5000 characters keep the first 4066", std::u16string(5000, u'm'), std::u16string(4066, u'm')},
        {"a pair across the cut is dropped whole", std::u16string(4065, u'm') + pair,
         std::u16string(4065, u'm')},
        {"a NUL ends the message", std::u16string(u"shown\0hidden", 12), u"shown"},
        {"Japanese", u"フォルダが存在しません", u"フォルダが存在しません"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ComposeLine(test.message, kTime), std::u16string(kPrefix) + test.shown) << test.name;
    }
    EXPECT_EQ(ComposeLine(u"x", LineTime{1999, 12, 31, 23, 59, 58}), u"[12/31/99][23:59:58] x");
    EXPECT_EQ(ComposeLine(u"x", LineTime{2100, 1, 2, 0, 0, 0}), u"[01/02/00][00:00:00] x");
    EXPECT_EQ(kPrefix.size(), kPrefixLength);
}

TEST(ErrorInfoLogFormat, TheWindowDropsAtMostTheOldestLine) {
    struct Case {
        const char* name;
        int lines;
        std::uint32_t maxLines;
        int first; // the first line written
    };
    const Case cases[] = {
        {"under the limit", 29, 30, 0}, {"at the limit", 30, 30, 0}, {"one over", 31, 30, 1},
        {"far over", 40, 30, 1},        {"no limit", 500, 0, 0},     {"limit 1", 2, 1, 1},
    };
    for (const auto& test : cases) {
        const Lines lines = NumberedLines(test.lines);
        std::u16string text;
        for (int i = test.first; i < test.lines; ++i) {
            text += lines[static_cast<std::size_t>(i)] + u"\r\n";
        }
        EXPECT_EQ(ComposeContent(lines, test.maxLines), logOf(text)) << test.name;
    }
    EXPECT_EQ(ComposeContent({}, 30), "\xFF\xFE");
}

// A record's content is what reading the lines, adding the new one and
// composing gives, on every kind of content, whole or the last part of a
// file, though it carries the old lines over as bytes.
TEST(ErrorInfoLogFormat, ARecordComposesAsTheLinesRead) {
    // The lines of the last part of a file that begins at offset: units at
    // even offsets of the file, the first line dropped up to its CR LF.
    const auto linesOfPart = [](std::string bytes, std::uint64_t offset) -> std::optional<Lines> {
        if (offset == 0) {
            return ParseLines(bytes);
        }
        if (offset % 2 != 0 && !bytes.empty()) {
            bytes.erase(0, 1);
        }
        std::u16string text;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            const auto high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0U;
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (high << 8)));
        }
        const std::size_t end = text.find(u"\r\n");
        if (end == std::u16string::npos || end + 2 == text.size()) {
            return Lines{};
        }
        return ParseLines(logOf(text.substr(end + 2)));
    };
    const std::u16string pair = u"\U0001F600";
    const std::u16string lowFirst = u"\xDE00x";
    const std::string wellFormed = ComposeContent(NumberedLines(40), 0);
    const std::size_t lineFeed = wellFormed.find(std::string("\n\0", 2));
    struct Case {
        const char* name;
        std::string content;
        std::uint64_t offset;
    };
    const Case cases[] = {
        {"an empty file", "", 0},
        {"only the mark", "\xFF\xFE", 0},
        {"one byte", "\xFF", 0},
        {"the log's own lines", wellFormed, 0},
        {"empty lines", logOf(u"\r\n\r\na\r\n\r\n\r\nb\r\n"), 0},
        {"a fragment after the last line", logOf(u"a\r\nb\r\nfragment"), 0},
        {"no line end at all", logOf(u"fragment"), 0},
        {"a lone CR, LF, NUL", logOf(std::u16string(u"a\rb\nc\0d\r\n\r\re\n\n\r\n", 17)), 0},
        {"an odd last byte", logOf(u"a\r\nb\r\n") + "B", 0},
        {"an odd last byte that ends a line", logOf(u"a\r\nb\r") + "\x0A", 0},
        {"an odd byte before CR LF", "\xFF\xFE" + std::string("A\x0D\x00\x0A\x00", 5) + bytesOf(u"c\r\n"), 0},
        {"CR LF across units", "\xFF\xFE" + std::string("x\x0D\x00\x0A\x00y\r\0\n\0", 10), 0},
        {"LF bytes inside units", logOf(u"\u0A0D\u0A0A\u000A\u0D0A\r\n\u010A\r\n"), 0},
        {"long lines among short ones",
         logOf(u"a\r\n" + std::u16string(5000, u'x') + u"\r\nb\r\n" + std::u16string(4096, u'y') + u"\r\n" +
               std::u16string(4097, u'z') + u"\r\nc\r\n"),
         0},
        {"a pair across the cut", logOf(std::u16string(4095, u'x') + pair + u"x\r\nd\r\n"), 0},
        {"a low surrogate at the cut", logOf(std::u16string(4095, u'x') + lowFirst + u"\r\n"), 0},
        {"UTF-8 text",
         "\xFF\xFE"
         "ab\r\ncd\r\n",
         0},
        {"a part cut in a line", wellFormed.substr(50), 50},
        {"a part cut at an odd offset", wellFormed.substr(51), 51},
        {"a part that begins with CR LF", bytesOf(u"\r\na\r\nb\r\n"), 10},
        {"a part that begins at the LF of a line end", wellFormed.substr(lineFeed), lineFeed},
        {"a part with one line end", bytesOf(u"cut\r\n"), 4},
        {"a part without a line end", bytesOf(u"cut in the middle"), 4},
        {"a part of odd length", bytesOf(u"cut\r\na\r\n") + "Q", 6},
        {"an empty part", "", 6},
    };
    const std::u16string newLine = ComposeLine(u"new", kTime);
    for (const auto& test : cases) {
        for (const std::uint32_t maxLines : {0U, 1U, 2U, 3U, 30U, 40U, 41U}) {
            const auto lines = linesOfPart(test.content, test.offset);
            const auto composed = ComposeRecord(test.content, test.offset, newLine, maxLines);
            ASSERT_EQ(composed.has_value(), lines.has_value()) << test.name;
            if (!lines) {
                continue;
            }
            Lines all = *lines;
            all.push_back(newLine);
            EXPECT_EQ(*composed, ComposeContent(all, maxLines)) << test.name << ", at most " << maxLines;
        }
    }
}

// -- Records into a file.

// Arguments: prefix, mutex, held marker, leave marker. Takes the mutex, makes
// the held marker, and lets go when the leave marker is there.
int holdMutex(const WorkerArguments& arguments) {
    Halden::Qm::Testing::TestEnvironment environment(WorkerPath(arguments.at(0)));
    const ScopedEnvironment installed(environment);
    const auto mutex = Environment::Current().Sync().OpenMutex(String::FromUtf8(arguments.at(1)).View());
    if (mutex->Wait(kLongWait) != Halden::Qm::System::Host::MutexWait::Acquired) {
        return 1;
    }
    std::ofstream(WorkerPath(arguments.at(2))) << "held\n";
    const auto bound = std::chrono::steady_clock::now() + kLongWait;
    while (!std::filesystem::exists(WorkerPath(arguments.at(3)))) {
        if (std::chrono::steady_clock::now() > bound) {
            return 2;
        }
        std::this_thread::sleep_for(10ms);
    }
    mutex->Release();
    return 0;
}
const Worker kHoldMutex("ErrorInfoLog.HoldMutex", holdMutex);

class ErrorInfoFile : public LogFileTest {};

TEST_F(ErrorInfoFile, TheFirstRecordMakesTheFile) {
    const auto result = record(u"first\r\ntrouble");
    ASSERT_TRUE(result.written) << result.problem;
    EXPECT_EQ(ContentOf(m_file), logOf(std::u16string(kPrefix) + u"first  trouble\r\n"));
    EXPECT_EQ(std::filesystem::status(m_file).permissions(), kReadableByAllMode);
    EXPECT_EQ(filesBeside(), std::set<std::string>{"ErrorInfo.log"});
}

TEST_F(ErrorInfoFile, ThirtyLinesKeepTheNewestThirty) {
    const Lines old = NumberedLines(30);
    WriteFile(m_file, ComposeContent(old, 0));
    std::filesystem::permissions(m_file, std::filesystem::perms(0640));
    ASSERT_TRUE(record(u"newest").written);
    Lines expected(old.begin() + 1, old.end());
    expected.push_back(std::u16string(kPrefix) + u"newest");
    EXPECT_EQ(ParseLines(ContentOf(m_file)), expected);
    // A replaced log has the library's mode, not the old file's.
    EXPECT_EQ(std::filesystem::status(m_file).permissions(), kReadableByAllMode);
}

TEST_F(ErrorInfoFile, AShorterContentEndsTheFile) {
    WriteFile(m_file, ComposeContent({std::u16string(4000, u'o'), u"b"}, 0));
    ASSERT_TRUE(record(u"c", 2).written);
    EXPECT_EQ(ContentOf(m_file), logOf(u"b\r\n" + std::u16string(kPrefix) + u"c\r\n"));
}

TEST_F(ErrorInfoFile, AFragmentWithoutCrLfIsLost) {
    WriteFile(m_file, logOf(u"kept\r\nfragment"));
    ASSERT_TRUE(record(u"new").written);
    EXPECT_EQ(ParseLines(ContentOf(m_file)), (Lines{u"kept", std::u16string(kPrefix) + u"new"}));
}

TEST_F(ErrorInfoFile, AnEmptyFileHoldsNoLines) {
    WriteFile(m_file, "");
    ASSERT_TRUE(record(u"new").written);
    EXPECT_EQ(ParseLines(ContentOf(m_file)), Lines{std::u16string(kPrefix) + u"new"});
}

// Records that fail leave the file as it was.
TEST_F(ErrorInfoFile, FailedRecordsLeaveTheFileAsItWas) {
    struct Case {
        const char* name;
        std::string content;
        std::u16string message;
        const char* problem;
    };
    const Case cases[] = {
        {"only the mark", "\xFF\xFE", u"new", "nothing after its byte-order mark"},
        {"one byte", "\xFF", u"new", "nothing after its byte-order mark"},
        {"an empty message", logOf(u"old\r\n"), u"", "empty message"},
    };
    for (const auto& test : cases) {
        WriteFile(m_file, test.content);
        const auto result = record(test.message);
        EXPECT_FALSE(result.written) << test.name;
        EXPECT_NE(result.problem.find(test.problem), std::string::npos)
            << test.name << ": " << result.problem;
        EXPECT_EQ(ContentOf(m_file), test.content) << test.name;
        EXPECT_EQ(filesBeside(), std::set<std::string>{"ErrorInfo.log"}) << test.name;
    }
}

// Text that is no UTF-16 is read as UTF-16 units all the same: its lines are
// cut to the limit, and the log goes on.
TEST_F(ErrorInfoFile, AFileThatIsNoUtf16IsReadAsUnits) {
    // Its own line ends are no CR LF units; the one pair of units ends one
    // long line.
    WriteFile(m_file, "plain UTF-8 text\r\n" + std::string(20000, 'z') + std::string("\r\0\n\0", 4));
    ASSERT_TRUE(record(u"new").written);
    const auto lines = ParseLines(ContentOf(m_file));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2U);
    EXPECT_EQ(lines->front().size(), kMaxLineLength);
    EXPECT_EQ(lines->back(), std::u16string(kPrefix) + u"new");
}

TEST_F(ErrorInfoFile, ADirectoryIsNoLog) {
    std::filesystem::create_directory(m_file);
    const auto result = record(u"new");
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.problem.find("not a regular file"), std::string::npos) << result.problem;
    EXPECT_TRUE(std::filesystem::is_directory(m_file));
}

// A link is not followed: the file it names is neither read nor written.
TEST_F(ErrorInfoFile, ALinkIsNoLog) {
    const auto elsewhere = m_prefix.Path() / "secret.txt";
    WriteFile(elsewhere, logOf(u"secret\r\n"));
    if (const std::string whyNot = MakeFileLink(elsewhere, m_file); !whyNot.empty()) {
        GTEST_SKIP() << whyNot;
    }
    const auto result = record(u"new");
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.problem.find("symbolic link"), std::string::npos) << result.problem;
    EXPECT_TRUE(IsFileLink(m_file));
    EXPECT_EQ(ContentOf(elsewhere), logOf(u"secret\r\n"));
}

// Another process holds the log's mutex longer than a record waits: the
// record fails naming the mutex and leaves the file, and goes on once the
// holder lets go.
TEST_F(ErrorInfoFile, AWriterHoldingTheMutexTooLongMakesTheRecordFail) {
    WriteFile(m_file, logOf(u"old\r\n"));
    const auto held = m_prefix.Path() / "held";
    const auto leave = m_prefix.Path() / "leave";
    WorkerProcess holder("ErrorInfoLog.HoldMutex", {WorkerArgument(m_prefix.Path()), String(m_mutex).ToUtf8(),
                                                    WorkerArgument(held), WorkerArgument(leave)});
    const auto bound = std::chrono::steady_clock::now() + kLongWait;
    while (!std::filesystem::exists(held) && !holder.WaitFor(10ms) &&
           std::chrono::steady_clock::now() < bound) {
    }
    ASSERT_TRUE(std::filesystem::exists(held))
        << "the holder did not take the mutex (exit code " << holder.WaitFor(0ms).value_or(-1) << ")";
    const auto result = record(u"new", 30, 100ms);
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.problem.find("mutex"), std::string::npos) << result.problem;
    EXPECT_EQ(ContentOf(m_file), logOf(u"old\r\n"));
    std::ofstream(leave) << "leave\n";
    EXPECT_EQ(holder.WaitFor(kLongWait), 0);
    EXPECT_TRUE(record(u"new", 30, kLongWait).written);
}

// -- The whole road: the utility's slot and the trouble expression.

std::filesystem::path troubleLog() {
    const auto file = Environment::Current().Drives().ResolvePath(
        u"C:\\ProgramData\\Halden Corporation\\Lumen Entertainment\\1.0\\ErrorInfo.log");
    return file.value_or(std::filesystem::path());
}

std::optional<Lines> troubleLogLines() {
    const std::filesystem::path file = troubleLog();
    if (file.empty() || !std::filesystem::exists(file)) {
        return std::nullopt;
    }
    return ParseLines(ContentOf(file));
}

// The log of the utility lives on C:, which must count as an internal fixed
// drive: pinned on Linux, since the test prefix may lie on tmpfs (a RAM disk);
// the system's own on Windows, which the tests take turns with.
class ErrorInfoRecorder : public Halden::Qm::Testing::PrefixTest {
protected:
    void SetUp() override {
        TEST_DRIVES(m_drives, {{'c', "fixed", "sata", "NTFS"}});
        // Another test's records, or an earlier run's, are no part of this one's.
        std::error_code ignored;
        std::filesystem::remove(troubleLog(), ignored);
    }
    Halden::Qm::Testing::TestDrives m_drives{m_prefix};
};

TEST_F(ErrorInfoRecorder, TheUtilityMakesTheFolderAndRecordsIntoErrorInfoLog) {
    IStandardUtility* utility = CreateStandardUtility();
    ASSERT_NE(utility, nullptr);
    EXPECT_TRUE(utility->RecordErrorInfo(String(u"first"), 30, String(u"ErrorInfo")));
    EXPECT_TRUE(utility->RecordErrorInfo(String(u"second"), 30, String(u"ErrorInfo")));
    EXPECT_FALSE(utility->RecordErrorInfo(String(u""), 30, String(u"ErrorInfo")));
    EXPECT_FALSE(utility->RecordErrorInfo(String(u"x"), 30, String(std::u16string(u"bad\0name", 8))));
    DestroyStandardUtility(utility);
    const auto lines = troubleLogLines();
    ASSERT_TRUE(lines) << troubleLog();
    ASSERT_EQ(lines->size(), 2U);
    EXPECT_EQ(lines->front().substr(kPrefixLength), u"first");
    EXPECT_EQ(lines->back().substr(kPrefixLength), u"second");
    // The writers met on the prefix's lock file, where mutexes are kept in one.
    if (const auto locks = Halden::Qm::Testing::NamedMutexFile(m_prefix.Path())) {
        EXPECT_TRUE(std::filesystem::is_regular_file(*locks));
    }
}

TEST_F(ErrorInfoRecorder, EveryTroubleExpressionLeavesItsLine) {
    const Halden::Qm::Testing::TestStrings strings;
    for (int i = 0; i < 3; ++i) {
        const EndUserTroubleExpression trouble(static_cast<TroubleCode>(2000), static_cast<TroubleContext>(8),
                                               i, 99);
        // A copy records nothing.
        const EndUserTroubleExpression copy(trouble);
    }
    const auto lines = troubleLogLines();
    ASSERT_TRUE(lines) << troubleLog();
    ASSERT_EQ(lines->size(), 3U);
    // The detailed composition, whatever the table says: "%s|%s|%d|%d|%d|%d".
    EXPECT_EQ(lines->back().substr(kPrefixLength), u"10005||2000|8|2|99");
}

} // namespace
