#pragma once

// What the error-info log tests share: the fixed time their lines carry and
// the prefix it gives them, the log's mutex name, and the log file read,
// planted and filled whole, and a log file of a test's own prefix.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "System/String.h"
#include "support/TestPrefix.h"
#include "utility/ErrorInfoLog.h"
#include "utility/RecordErrorInfoImpl.h"

namespace Halden::Qm::Testing::ErrorInfoLogFiles {

inline constexpr Standard::ErrorInfoLog::LineTime kTime{2024, 3, 7, 9, 5, 1};
inline constexpr std::u16string_view kPrefix = u"[03/07/24][09:05:01] ";
inline constexpr std::u16string_view kMutex = u"944BE984-CF99-4c69-8B60-9A09993B154CErrorInfo";

inline std::string ContentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// "line 0", "line 1", ... as the log's lines are kept.
inline std::vector<std::u16string> NumberedLines(int count, const char* stem = "line ") {
    std::vector<std::u16string> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(System::String::FromUtf8(stem + std::to_string(i)).Str());
    }
    return lines;
}

// A log in the test's prefix, recorded into under the test's own mutex name
// (on Windows the tests running at once share the session's names).
class LogFileTest : public PrefixTest {
protected:
    std::filesystem::path m_file = m_prefix.Path() / "ErrorInfo.log";
    std::u16string m_mutex =
        std::u16string(kMutex) + u"." + System::String::FromUtf8(m_prefix.Path().filename().string()).Str();

    Standard::ErrorInfoRecordResult record(std::u16string_view message, std::uint32_t maxLines = 30,
                                           std::chrono::milliseconds wait = Standard::kErrorInfoMutexWait) {
        return Standard::RecordIntoLogFile(m_file, m_mutex, message, maxLines, kTime, wait);
    }

    // The files beside the log, other than the prefix's own.
    std::set<std::string> filesBeside() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_prefix.Path())) {
            if (entry.path().filename() != "objects") {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }
};

} // namespace Halden::Qm::Testing::ErrorInfoLogFiles
