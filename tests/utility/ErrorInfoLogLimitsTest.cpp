#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "System/String.h"
#include "support/ErrorInfoLogFiles.h"
#include "support/TestPrefix.h"
#include "utility/ErrorInfoLog.h"
#include "utility/RecordErrorInfoImpl.h"

// What the recorder makes of a log it did not write: the mode of a planted
// file, and a file over the size it reads.
namespace {

using namespace Halden::Qm::Standard;
using namespace Halden::Qm::Standard::ErrorInfoLog;
using Halden::Qm::System::String;
using Lines = std::vector<std::u16string>;
using namespace Halden::Qm::Testing::ErrorInfoLogFiles;

constexpr std::size_t kReadLimit = 64U << 20;

class ErrorInfoLogLimits : public Halden::Qm::Testing::PrefixTest {
protected:
    std::filesystem::path m_file = m_prefix.Path() / "ErrorInfo.log";
    // The test's own mutex: on Windows the tests running at once share the
    // session's names.
    std::u16string m_mutex = u"944BE984-CF99-4c69-8B60-9A09993B154CErrorInfo." +
                             String::FromUtf8(m_prefix.Path().filename().string()).Str();

    ErrorInfoRecordResult record(std::u16string_view message, std::uint32_t maxLines = 0) {
        return RecordIntoLogFile(m_file, m_mutex, message, maxLines, kTime);
    }
};

// The new log always has the library's mode (0644 on Linux, which
// ErrorInfoLogTest pins; on Windows no read-only attribute): a planted file's
// set-id, sticky or execute bits, or a narrower or read-only mode, never pass
// to it.
TEST_F(ErrorInfoLogLimits, TheLogAlwaysHasTheLibrarysMode) {
    ASSERT_TRUE(record(u"first").written);
    const std::filesystem::perms made = std::filesystem::symlink_status(m_file).permissions();
    for (const unsigned planted : {06777U, 04755U, 01777U, 0640U, 0600U, 0444U}) {
        WriteFile(m_file, ComposeContent({u"old"}, 0));
        std::filesystem::permissions(m_file, static_cast<std::filesystem::perms>(planted));
        const auto result = record(u"new");
        ASSERT_TRUE(result.written) << std::oct << planted << ": " << result.problem;
        EXPECT_EQ(std::filesystem::symlink_status(m_file).permissions(), made)
            << "planted " << std::oct << planted;
        EXPECT_EQ(ParseLines(ContentOf(m_file)), (Lines{u"old", ComposeLine(u"new", kTime)}));
    }
}

// A log over the read limit takes records: it keeps its newest whole lines
// that fit with the new one within the limit, read on UTF-16 unit boundaries
// whatever the file's length, and the next record goes on from there.
TEST_F(ErrorInfoLogLimits, ALogOverTheLimitKeepsItsNewestWholeLines) {
    // Lines of different lengths, so that the cut falls inside one; units of
    // both bytes, so that a read off by one byte would show.
    Lines old;
    std::size_t bytes = 2;
    for (int i = 0; bytes <= kReadLimit + (1U << 20); ++i) {
        std::u16string line = u"\u00e9\u4e2d line " + String::FromUtf8(std::to_string(i)).Str() + u" ";
        line.append(static_cast<std::size_t>(300 + (i * 37) % 900), static_cast<char16_t>(u'a' + i % 26));
        bytes += 2 * (line.size() + 2);
        old.push_back(std::move(line));
    }
    const std::string whole = ComposeContent(old, 0);
    for (const std::string& trailer : {std::string(), std::string("\x41")}) {
        WriteFile(m_file, whole + trailer);
        ASSERT_GT(std::filesystem::file_size(m_file), kReadLimit);
        const auto result = record(u"new");
        ASSERT_TRUE(result.written) << "trailer " << trailer.size() << ": " << result.problem;
        const std::string after = ContentOf(m_file);
        EXPECT_LE(after.size(), kReadLimit);
        const auto lines = ParseLines(after);
        ASSERT_TRUE(lines);
        ASSERT_GE(lines->size(), 2U);
        EXPECT_EQ(lines->back(), ComposeLine(u"new", kTime));
        // The kept lines are the old file's last ones, each whole.
        const Lines kept(lines->begin(), lines->end() - 1);
        ASSERT_LT(kept.size(), old.size());
        EXPECT_TRUE(
            std::equal(kept.begin(), kept.end(), old.end() - static_cast<std::ptrdiff_t>(kept.size())))
            << "trailer " << trailer.size();
        // Dropping more than the cut line would lose a whole line that fits.
        const std::size_t next = 2 * (old[old.size() - kept.size() - 1].size() + 2);
        EXPECT_GT(after.size() + next, kReadLimit - 2 * (kMaxMessageLength + kPrefixLength + 2) - 2);
    }
    // The log is within the limit now, and read whole.
    ASSERT_TRUE(record(u"next").written);
    EXPECT_EQ(ParseLines(ContentOf(m_file))->back(), ComposeLine(u"next", kTime));
}

// A tail without a line end (one line longer than the limit) holds no whole
// line: the log starts again with the new one instead of failing for good.
TEST_F(ErrorInfoLogLimits, ALogOfOneHugeLineStartsAgain) {
    WriteFile(m_file, "\xFF\xFE" + std::string(kReadLimit + 4, 'x'));
    const auto result = record(u"new");
    ASSERT_TRUE(result.written) << result.problem;
    EXPECT_EQ(ParseLines(ContentOf(m_file)), Lines{ComposeLine(u"new", kTime)});
}

} // namespace
