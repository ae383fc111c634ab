#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Standard/IStandardUtility.h"
#include "System/String.h"
#include "utility/ErrorInfoLog.h"

namespace Halden::Qm::Standard {

// What one record came to: written, or why not (for people).
struct ErrorInfoRecordResult {
    bool written = false;
    std::string problem;
};

// How long a record waits for another writer of the same log.
inline constexpr std::chrono::milliseconds kErrorInfoMutexWait{10'000};

// The error-info recorder: made for one record from the data folder (a
// Windows path), then dropped.
class RecordErrorInfoImpl {
public:
    explicit RecordErrorInfoImpl(System::String folder) : m_folder(std::move(folder)) {}

    // The file folder\name.log under the mutex named by the log's GUID and the
    // name: the file's lines are read, the message's line is added, and the
    // file is replaced whole by the newest maxLines lines (0: every line).
    // Never throws.
    ErrorInfoRecordResult Record(const System::String& message, std::uint32_t maxLines,
                                 const System::String& name) const noexcept;

private:
    System::String m_folder;
};

// Slot 22's steps with the reason of a failure: the data folder from slots 10
// and 11 of utility, then the record. Exceptions of slot 10 other than
// FileNotFoundException pass to the caller.
ErrorInfoRecordResult RecordErrorInfoExplained(IStandardUtility& utility, const System::String& message,
                                               std::uint32_t maxLines, const System::String& name);

// The mutex that serialises the writers of the log name.
std::u16string ErrorInfoMutexName(std::u16string_view name);

// The host file of the log name in a data folder (a Windows path); nothing
// when the path maps to no drive or the name is no log name
// (IsErrorInfoLogName).
std::optional<std::filesystem::path> ErrorInfoLogFile(const System::String& folder,
                                                      const System::String& name);

// The lines of a log file, oldest first; none when there is no file. Of a
// file over the read limit (64 MiB), the newest whole lines that fit in it
// with room for one more line. Throws HostError when the file cannot be read
// as a log: not a regular file, a symbolic link, nothing after its mark.
std::vector<std::u16string> ReadErrorInfoLog(const std::filesystem::path& file);

// One record into a given host file under the named mutex, once both are
// named: what Record does after finding them. Never throws.
ErrorInfoRecordResult RecordIntoLogFile(const std::filesystem::path& file, std::u16string_view mutexName,
                                        std::u16string_view message, std::uint32_t maxLines,
                                        const ErrorInfoLog::LineTime& time,
                                        std::chrono::milliseconds wait = kErrorInfoMutexWait) noexcept;

// The local time now, as a line shows it.
ErrorInfoLog::LineTime ErrorInfoLineTimeNow();

} // namespace Halden::Qm::Standard
