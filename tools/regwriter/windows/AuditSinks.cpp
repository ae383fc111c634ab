// The audit log's sinks on Windows (AuditSink.h): a file in the service's own
// folder, or standard error.

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "../AuditSink.h"
#include "AuditFolder.h"
#include "host/HostError.h"
#include "host/windows/Handles.h"
#include "host/windows/WideText.h"
#include "host/windows/Win32Error.h"

namespace Halden::Qm::Standard::RegWriter {

namespace {

using System::Host::HostError;
using System::Host::HostErrorKind;
using System::Host::Windows::UniqueFile;

// The errno value the audit log turns into its HostError's kind.
int errnoOf(DWORD error) noexcept {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    default:
        return EIO;
    }
}

// Why what was opened at file is no audit log, or nothing.
const char* refusal(HANDLE opened, const std::filesystem::path& file) {
    if (GetFileType(opened) != FILE_TYPE_DISK) {
        return "not a regular file";
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(opened, &information)) {
        return "not a regular file";
    }
    // Under Wine a host symbolic link is followed by the open and shows (when
    // it names a folder) only to a query by name; on Windows the handle
    // answers, and the query adds nothing.
    const DWORD byName = GetFileAttributesW(file.c_str());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        return "a link (a reparse point)";
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "not a regular file";
    }
    return nullptr;
}

// Opens file for appending (creation is OPEN_ALWAYS or CREATE_NEW). On failure
// an empty handle, with error the Win32 error or 0 and why set when something
// other than a regular file is there. Write access (not only append) lets the
// log cut a partial line back off; Append writes at the end all the same.
// Others may read the file, and delete sharing lets the file be renamed by
// Rotate while it is open.
UniqueFile openRegular(const std::filesystem::path& file, DWORD creation, DWORD& error, const char*& why) {
    // Backup semantics: a directory there opens too, and is refused as such.
    UniqueFile opened(CreateFileW(
        file.c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, creation,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened) {
        error = GetLastError();
        return UniqueFile();
    }
    why = refusal(opened.Get(), file);
    if (why != nullptr) {
        error = 0;
        return UniqueFile();
    }
    return opened;
}

// Writes bytes with one WriteFile at the end of the file: how many were
// written, or -errno.
std::int64_t writeAt(HANDLE handle, std::string_view bytes, bool atEnd) {
    OVERLAPPED end{};
    // Offset 0xFFFFFFFF:0xFFFFFFFF is the end of the file, whatever it is now.
    end.Offset = 0xFFFFFFFF;
    end.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
    if (!WriteFile(handle, bytes.data(), size, &written, atEnd ? &end : nullptr)) {
        return -errnoOf(GetLastError());
    }
    return written;
}

class FileSink final : public AuditSink {
public:
    FileSink(std::filesystem::path file, System::Host::Windows::HeldFolders folders, UniqueFile opened)
        : m_file(std::move(file)), m_folders(std::move(folders)), m_opened(std::move(opened)) {}

    std::int64_t Append(std::string_view bytes) override { return writeAt(m_opened.Get(), bytes, true); }

    std::optional<std::uint64_t> Size() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(m_opened.Get(), &size)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    int TruncateTo(std::uint64_t size) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFileInformationByHandle(m_opened.Get(), FileEndOfFileInfo, &end, sizeof end)) {
            return errnoOf(GetLastError());
        }
        return 0;
    }

    int Rotate() override {
        // By name: the file lies in a folder no one else may write, held
        // with every folder on the way since the log was opened, so the name
        // still means the file this sink holds.
        const std::wstring old = m_file.native() + L".1";
        if (!MoveFileExW(m_file.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD error = GetLastError();
            // Gone already (a rotation that moved but could not open): just start anew.
            if (error != ERROR_FILE_NOT_FOUND) {
                return errnoOf(error);
            }
        }
        DWORD error = 0;
        const char* why = nullptr;
        UniqueFile fresh = openRegular(m_file, CREATE_NEW, error, why);
        if (!fresh) {
            return why != nullptr ? EINVAL : errnoOf(error);
        }
        m_opened = std::move(fresh);
        return 0;
    }

    std::string Name() const override { return System::Host::Windows::Utf8(m_file.native()); }

private:
    std::filesystem::path m_file;
    System::Host::Windows::HeldFolders m_folders;
    UniqueFile m_opened;
};

// A stream cannot be cut back, so a line is written on until it is whole. The
// handle is the process's own: never closed here.
class StreamSink final : public AuditSink {
public:
    explicit StreamSink(HANDLE stream) : m_stream(stream) {}

    std::int64_t Append(std::string_view bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::int64_t n = writeAt(m_stream, bytes.substr(done), false);
            if (n <= 0) {
                return done > 0 ? static_cast<std::int64_t>(done) : (n < 0 ? n : -EIO);
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }
    std::optional<std::uint64_t> Size() override { return std::nullopt; }
    int TruncateTo(std::uint64_t) override { return ESPIPE; }
    int Rotate() override { return ESPIPE; }
    std::string Name() const override { return "standard error"; }

private:
    HANDLE m_stream;
};

} // namespace

std::unique_ptr<AuditSink> AuditSink::OpenFile(const std::filesystem::path& file) {
    std::optional<System::Host::Windows::HeldFolders> folders;
    try {
        folders.emplace(OpenAuditFolders(file));
    } catch (const HostError& error) {
        throw HostError(error.Kind(), "cannot open the audit log " +
                                          System::Host::Windows::Utf8(file.native()) + ": " + error.what());
    }
    DWORD error = 0;
    const char* why = nullptr;
    UniqueFile opened = openRegular(file, OPEN_ALWAYS, error, why);
    if (opened) {
        return std::make_unique<FileSink>(file, std::move(*folders), std::move(opened));
    }
    if (why != nullptr) {
        throw HostError(HostErrorKind::InvalidArgument, "cannot open the audit log " +
                                                            System::Host::Windows::Utf8(file.native()) +
                                                            ": it is " + why);
    }
    System::Host::Windows::ThrowWin32Error(error, "cannot open the audit log", file);
}

std::unique_ptr<AuditSink> AuditSink::StandardError() {
    const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
        throw HostError(HostErrorKind::IoFailure,
                        "cannot open the audit log standard error: the process has none");
    }
    return std::make_unique<StreamSink>(stream);
}

} // namespace Halden::Qm::Standard::RegWriter
