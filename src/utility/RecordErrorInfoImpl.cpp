#include "utility/RecordErrorInfoImpl.h"

#include <exception>
#include <new>

#include "System/DateTime.h"
#include "System/Exception.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/SyncService.h"

namespace Halden::Qm::Standard {

namespace {

constexpr std::u16string_view kMutexGuid = u"944BE984-CF99-4c69-8B60-9A09993B154C";
constexpr const char16_t* kLogExtension = u".log";
// A new log is readable by everyone, as in the machine's common data folder; a
// replaced one keeps its mode.
constexpr std::uint32_t kNewLogMode = 0644;
// Every record reads the whole file; a file larger than this is not read. The
// trouble log's 30 lines of at most 4096 characters take about 250 KB.
constexpr std::size_t kMaxLogBytes = 64U << 20;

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
    if (name.View().find(u'\0') != std::u16string_view::npos) {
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
    const auto content = System::Host::Environment::Current().ReadFileStart(file, kMaxLogBytes + 1, false);
    if (!content) {
        return {};
    }
    if (content->size() > kMaxLogBytes) {
        throw HostError(HostErrorKind::Corrupt,
                        file.string() + " is larger than " + std::to_string(kMaxLogBytes) + " bytes");
    }
    auto lines = ErrorInfoLog::ParseLines(*content);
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
        std::vector<std::u16string> lines = ReadErrorInfoLog(file);
        if (message.empty()) {
            return failed("an empty message is not recorded");
        }
        lines.push_back(ErrorInfoLog::ComposeLine(message, time));
        const System::Host::FileStatus status = host.Status(file, false);
        host.ReplaceFile(file, ErrorInfoLog::ComposeContent(lines, maxLines),
                         status.Exists() ? status.mode : kNewLogMode);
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
