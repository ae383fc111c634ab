#include "utility/RecordErrorInfoImpl.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string_view>

#include "System/DateTime.h"
#include "System/Exception.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/SyncService.h"
#include "utility/ErrorInfoLogName.h"

namespace Halden::Qm::Standard {

namespace {

constexpr std::u16string_view kMutexGuid = u"944BE984-CF99-4c69-8B60-9A09993B154C";
constexpr const char16_t* kLogExtension = u".log";
// Every log is written readable by everyone, as in the machine's common data
// folder, whatever the mode of the file it replaces: a file planted there must
// not lend its mode (set-id bits, say) to the writer's new file.
constexpr System::Host::FileSharing kNewLogSharing = System::Host::FileSharing::ReadableByAll;
// Every record reads the whole file; of a larger one only the newest whole
// lines that leave room for one more line within this are read. What is read
// is carried over as bytes: a record costs about a copy of what it keeps. The trouble
// log's 30 lines of at most 4096 characters take about 250 KB.
constexpr std::size_t kMaxLogBytes = 64U << 20;
constexpr std::size_t kMarkBytes = 2;
constexpr std::size_t kLongestNewLineBytes =
    2 * (ErrorInfoLog::kPrefixLength + ErrorInfoLog::kMaxMessageLength + 2);
constexpr std::size_t kMaxTailBytes = kMaxLogBytes - kMarkBytes - kLongestNewLineBytes;

// The text of whatever the record met.
std::string failureText() {
    try {
        throw;
    } catch (const System::Host::HostError& error) {
        return error.what();
    } catch (const System::Exception& error) {
        return error.GetMessageW().ToUtf8();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

ErrorInfoRecordResult failed(std::string problem) { return {false, std::move(problem)}; }

// The whole lines of the last bytes of a log, which begin at offset in the
// file: units begin at even offsets (after the two-byte mark), so an odd
// offset loses its first byte; the first line is taken for cut and dropped up
// to its CR LF; the rest reads as a log of its own.
std::vector<std::u16string> linesOfTail(std::string_view bytes, std::uint64_t offset) {
    if (offset % 2 != 0 && !bytes.empty()) {
        bytes.remove_prefix(1);
    }
    constexpr std::string_view kLineEnd("\r\0\n\0", 4);
    for (std::size_t at = 0; at + kLineEnd.size() <= bytes.size(); at += 2) {
        if (bytes.substr(at, kLineEnd.size()) == kLineEnd) {
            std::string content("\xFF\xFE", kMarkBytes);
            content.append(bytes.substr(at + kLineEnd.size()));
            auto lines = ErrorInfoLog::ParseLines(content);
            return lines ? std::move(*lines) : std::vector<std::u16string>{};
        }
    }
    return {};
}

// Owns the mutex for one scope.
class MutexOwnership {
public:
    explicit MutexOwnership(System::Host::NamedMutex& mutex) : m_mutex(mutex) {}
    ~MutexOwnership() {
        try {
            m_mutex.Release();
        } catch (...) {
            // Destroying the handle releases it in any case.
        }
    }
    MutexOwnership(const MutexOwnership&) = delete;
    MutexOwnership& operator=(const MutexOwnership&) = delete;

private:
    System::Host::NamedMutex& m_mutex;
};

} // namespace

std::u16string ErrorInfoMutexName(std::u16string_view name) {
    std::u16string mutexName(kMutexGuid);
    mutexName += name;
    return mutexName;
}

std::optional<std::filesystem::path> ErrorInfoLogFile(const System::String& folder,
                                                      const System::String& name) {
    if (!IsErrorInfoLogName(name.View())) {
        return std::nullopt;
    }
    const System::String windowsPath = folder + u"\\" + name + kLogExtension;
    return System::Host::Environment::Current().Drives().ResolvePath(windowsPath.View());
}

std::vector<std::u16string> ReadErrorInfoLog(const std::filesystem::path& file) {
    using System::Host::HostError;
    using System::Host::HostErrorKind;
    // Never through a link: a link planted in a shared folder would have the
    // log copy another file's content into itself.
    auto content = System::Host::Environment::Current().ReadFileEnd(file, kMaxLogBytes, false);
    if (!content) {
        return {};
    }
    if (content->offset != 0) {
        // Over the limit: the newest lines go on, the oldest are let go.
        const std::size_t keep = std::min(content->bytes.size(), kMaxTailBytes);
        const std::size_t skipped = content->bytes.size() - keep;
        return linesOfTail(std::string_view(content->bytes).substr(skipped), content->offset + skipped);
    }
    auto lines = ErrorInfoLog::ParseLines(content->bytes);
    if (!lines) {
        throw HostError(HostErrorKind::Corrupt, file.string() + " holds nothing after its byte-order mark");
    }
    return std::move(*lines);
}

ErrorInfoRecordResult RecordIntoLogFile(const std::filesystem::path& file, std::u16string_view mutexName,
                                        std::u16string_view message, std::uint32_t maxLines,
                                        const ErrorInfoLog::LineTime& time,
                                        std::chrono::milliseconds wait) noexcept {
    try {
        System::Host::Environment& host = System::Host::Environment::Current();
        const auto mutex = host.Sync().OpenMutex(mutexName);
        if (mutex->Wait(wait) == System::Host::MutexWait::TimedOut) {
            return failed("another writer held the log's mutex for more than " +
                          std::to_string(wait.count()) + " ms");
        }
        // An abandoned mutex goes on: the file holds the old or the new
        // content whenever its writer died.
        const MutexOwnership owned(*mutex);
        std::optional<std::string> content;
        {
            // Never through a link: a link planted in a shared folder would
            // have the log copy another file's content into itself.
            auto old = host.ReadFileEnd(file, kMaxLogBytes, false);
            std::string_view bytes;
            std::uint64_t offset = 0;
            if (old) {
                bytes = old->bytes;
                offset = old->offset;
                if (offset != 0) {
                    // Over the limit: the newest lines go on, the oldest
                    // are let go.
                    const std::size_t skipped = bytes.size() - std::min(bytes.size(), kMaxTailBytes);
                    bytes.remove_prefix(skipped);
                    offset += skipped;
                }
            }
            content = ErrorInfoLog::ComposeRecord(bytes, offset, ErrorInfoLog::ComposeLine(message, time),
                                                  maxLines);
        }
        if (!content) {
            throw System::Host::HostError(System::Host::HostErrorKind::Corrupt,
                                          file.string() + " holds nothing after its byte-order mark");
        }
        if (message.empty()) {
            return failed("an empty message is not recorded");
        }
        host.ReplaceFile(file, *content, kNewLogSharing);
        return {true, {}};
    } catch (...) {
        return failed(failureText());
    }
}

ErrorInfoLog::LineTime ErrorInfoLineTimeNow() {
    const System::DateTime now = System::DateTime::GetNow();
    return {now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond()};
}

ErrorInfoRecordResult RecordErrorInfoImpl::Record(const System::String& message, std::uint32_t maxLines,
                                                  const System::String& name) const noexcept {
    try {
        if (!IsErrorInfoLogName(name.View())) {
            return failed("'" + name.ToUtf8() +
                          "' is no log name (empty, \".\", \"..\", or holding \\, / or :)");
        }
        const auto file = ErrorInfoLogFile(m_folder, name);
        if (!file) {
            return failed("the log " + (m_folder + u"\\" + name + kLogExtension).ToUtf8() +
                          " is on no drive of the machine");
        }
        return RecordIntoLogFile(*file, ErrorInfoMutexName(name.View()), message.View(), maxLines,
                                 ErrorInfoLineTimeNow());
    } catch (...) {
        return failed(failureText());
    }
}

ErrorInfoRecordResult RecordErrorInfoExplained(IStandardUtility& utility, const System::String& message,
                                               std::uint32_t maxLines, const System::String& name) {
    System::String folder;
    try {
        folder = utility.GetCommonAppDataFolder();
    } catch (const System::IO::FileNotFoundException&) {
        try {
            folder = utility.GetOrCreateCommonAppDataFolder();
        } catch (const System::IO::IOException& error) {
            return failed("no common application-data folder: " + error.GetMessageW().ToUtf8());
        }
    }
    return RecordErrorInfoImpl(folder).Record(message, maxLines, name);
}

} // namespace Halden::Qm::Standard
