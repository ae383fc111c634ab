#include <windows.h>

#include <aclapi.h>
// The environment's members carry the names of the Windows macros.
#undef CreateFile

#include <algorithm>
#include <atomic>
#include <climits>

#include "host/HostError.h"
#include "host/windows/Handles.h"
#include "host/windows/OpenedOnDrive.h"
#include "host/windows/SharingSecurity.h"
#include "host/windows/SidText.h"
#include "host/windows/VistaKernelCalls.h"
#include "host/windows/WideText.h"
#include "host/windows/Win32Error.h"
#include "host/windows/WindowsEnvironment.h"

namespace Halden::Qm::System::Host {

namespace {

using Windows::ThrowLastError;
using Windows::UniqueFile;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isMissing(DWORD error) noexcept {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE ||
           error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_NOT_READY;
}

// The folders on the way to a path on a drive, held while its last name is
// acted on: a link, junction or mount point on the way is refused
// (AccessDenied), never followed. A path on no drive is used as named.
std::optional<Windows::HeldFolders> holdWay(const std::filesystem::path& path) {
    return Windows::HeldFolders::IfOnDrive(path);
}

// The same for a read: a folder missing on the way, or a file where a folder
// should be, means nothing is there (false).
bool holdWayToRead(const std::filesystem::path& path, std::optional<Windows::HeldFolders>& held) {
    try {
        held = holdWay(path);
        return true;
    } catch (const HostError& error) {
        if (error.Kind() == HostErrorKind::NotFound) {
            return false;
        }
        throw;
    }
}

// Opens what is at path for its attributes only; a reparse point (a link or
// junction) itself unless followLinks. Empty when nothing is there.
UniqueFile openForQuery(const std::filesystem::path& path, DWORD access, bool followLinks) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    UniqueFile file(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file && !isMissing(GetLastError())) {
        ThrowLastError("cannot open", path);
    }
    return file;
}

// FILETIME counts 100 ns from 1601; the interface counts ns from 1970.
std::int64_t unixNanoseconds(const FILETIME& time) noexcept {
    constexpr std::int64_t kEpochDifference = 116'444'736'000'000'000; // 1601 to 1970 in 100 ns
    const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                                 time.dwLowDateTime);
    return (ticks - kEpochDifference) * 100;
}

// Opens a regular file for reading; empty when nothing is there. A reparse
// point is refused unless followLinks, a directory always.
UniqueFile openRegularFile(const std::filesystem::path& path, bool followLinks, std::uint64_t& size) {
    std::optional<Windows::HeldFolders> held;
    if (!holdWayToRead(path, held)) {
        return UniqueFile();
    }
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file) {
        if (isMissing(GetLastError())) {
            return file;
        }
        ThrowLastError("cannot open", path);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.Get(), &information)) {
        ThrowLastError("cannot examine", path);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Said as the Linux host says it: the caller's message names the link.
        throw HostError(HostErrorKind::IoFailure,
                        Windows::Utf8(path.native()) + " is a symbolic link (a reparse point), not followed");
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw HostError(HostErrorKind::IoFailure, "not a regular file: " + Windows::Utf8(path.native()));
    }
    size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return file;
}

// Reads up to count bytes from offset; fewer at the end of the file.
std::string readAt(HANDLE file, std::uint64_t offset, std::size_t count, const std::filesystem::path& path) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - got, 1U << 30));
        DWORD read = 0;
        if (!::ReadFile(file, bytes.data() + got, chunk, &read, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            ThrowLastError("cannot read", path);
        }
        if (read == 0) {
            break;
        }
        got += read;
    }
    bytes.resize(got);
    return bytes;
}

// The failure a Win32 error reports.
StorageFailure storageFailureOf(DWORD error) noexcept {
    return StorageFailure{Windows::KindOfWin32Error(error), static_cast<int>(error)};
}

// A failed storage operation as a HostError: its own Win32 error, or one of
// its kind when a test made it up.
[[noreturn]] void throwStorageFailure(const StorageFailure& failure, const std::string& what,
                                      const std::filesystem::path& file) {
    DWORD error = static_cast<DWORD>(failure.systemCode);
    if (error == 0) {
        switch (failure.kind) {
        case HostErrorKind::NoSpace:
            error = ERROR_DISK_FULL;
            break;
        case HostErrorKind::AccessDenied:
            error = ERROR_ACCESS_DENIED;
            break;
        case HostErrorKind::NotFound:
            error = ERROR_FILE_NOT_FOUND;
            break;
        default:
            error = ERROR_WRITE_FAULT;
            break;
        }
    }
    Windows::ThrowWin32Error(error, what, file);
}

// A name beside file that no one else uses: the process, a counter and the tick
// (GetTickCount: the 64-bit count is not on every system, and a name needs
// no more than differing bits).
std::filesystem::path temporaryBeside(const std::filesystem::path& file) {
    static std::atomic<std::uint32_t> counter{0};
    std::wstring name = L".";
    name += file.filename().native();
    name += L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(counter.fetch_add(1)) +
            L"." + std::to_wstring(GetTickCount()) + L".tmp";
    return file.parent_path() / name;
}

} // namespace

FileStatus WindowsEnvironment::Status(const std::filesystem::path& path, bool followLinks) {
    FileStatus status;
    // The owner needs the right to read the security descriptor, which the
    // access list may withhold where the attributes are still readable.
    bool ownerReadable = true;
    UniqueFile file;
    try {
        file = openForQuery(path, FILE_READ_ATTRIBUTES | READ_CONTROL, followLinks);
    } catch (const HostError& error) {
        if (error.Kind() != HostErrorKind::AccessDenied) {
            throw;
        }
        ownerReadable = false;
        file = openForQuery(path, FILE_READ_ATTRIBUTES, followLinks);
    }
    if (!file) {
        return status;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.Get(), &information)) {
        ThrowLastError("cannot examine", path);
    }
    const DWORD attributes = information.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !followLinks) {
        status.type = FileStatus::Type::Symlink;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.type = FileStatus::Type::Directory;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
        status.type = FileStatus::Type::Other;
    } else {
        status.type = FileStatus::Type::Regular;
    }
    PSID owner = nullptr;
    Windows::UniqueLocal descriptor;
    if (ownerReadable &&
        GetSecurityInfo(file.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr,
                        reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive())) == ERROR_SUCCESS &&
        owner != nullptr) {
        status.owner = Windows::SidText(owner).value_or(std::string());
    }
    // Windows has no mode bits: rights are the file's access list. The mode
    // says what the read-only attribute says.
    const bool directory = status.type == FileStatus::Type::Directory;
    status.mode = directory ? 0755U : 0644U;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !directory) {
        status.mode &= ~0222U;
    }
    status.volume = information.dwVolumeSerialNumber;
    status.fileId =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    status.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    status.modifiedNanoseconds = unixNanoseconds(information.ftLastWriteTime);
    return status;
}

bool WindowsEnvironment::MakeDirectory(const std::filesystem::path& directory, FileSharing sharing) {
    const auto held = holdWay(directory);
    Windows::SharingSecurity security(sharing, true);
    if (CreateDirectoryW(directory.c_str(), security.Get())) {
        return true;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return false;
    }
    ThrowLastError("cannot make the directory", directory);
}

bool WindowsEnvironment::CreateFile(const std::filesystem::path& file, FileSharing sharing) {
    const auto held = holdWay(file);
    Windows::SharingSecurity security(sharing, false);
    // CREATE_NEW never opens what is there, a link included.
    UniqueFile made(CreateFileW(file.c_str(), GENERIC_WRITE, 0, security.Get(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (made) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        return false;
    }
    Windows::ThrowWin32Error(error, "cannot create", file);
}

bool WindowsEnvironment::CanWrite(const std::filesystem::path& path) {
    // Asks the system with the process's own token: open for the rights a
    // write needs (add and remove entries of a folder), change nothing.
    const UniqueFile probe = openForQuery(path, FILE_READ_ATTRIBUTES, true);
    if (!probe) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(probe.Get(), &information)) {
        return false;
    }
    const bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!directory && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    const DWORD access =
        directory ? FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD : FILE_WRITE_DATA;
    const UniqueFile opened(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return static_cast<bool>(opened);
}

std::optional<std::string> WindowsEnvironment::ReadFile(const std::filesystem::path& file,
                                                        std::size_t limit) {
    std::uint64_t size = 0;
    const UniqueFile opened = openRegularFile(file, true, size);
    if (!opened) {
        return std::nullopt;
    }
    if (size > limit) {
        throw HostError(HostErrorKind::InvalidArgument, "file too large: " + Windows::Utf8(file.native()));
    }
    // One byte more than the file holds shows whether it grew past the limit.
    std::string content = readAt(opened.Get(), 0, static_cast<std::size_t>(size) + 1, file);
    if (content.size() > limit) {
        throw HostError(HostErrorKind::InvalidArgument, "file too large: " + Windows::Utf8(file.native()));
    }
    return content;
}

void WindowsEnvironment::ReplaceFile(const std::filesystem::path& file, std::string_view content,
                                     FileSharing sharing) {
    // Held until the new content is in place: MoveFileExW puts it over the
    // last name itself (a link there is replaced, never followed).
    const auto held = holdWay(file);
    const std::filesystem::path temporary = temporaryBeside(file);
    // The temporary file is marked for deletion while it is written, so the
    // system removes it when a writer ends before the replacement, killed or
    // not: only the short step from unmarking it to the move can leave one.
    // It is made shared as asked, never with the old file's access list or
    // attributes.
    Windows::SharingSecurity security(sharing, false);
    UniqueFile made(CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, 0,
                                security.Get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!made) {
        ThrowLastError("cannot create", temporary);
    }
    const auto markForDeletion = [&](bool deleted) { return Windows::MarkForDeletion(made.Get(), deleted); };
    bool renamed = false;
    const auto removeTemporary = [&] {
        // Still marked, it goes with its handle; unmarked, it is removed here.
        made.reset();
        if (!renamed) {
            SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(temporary.c_str());
        }
    };
    if (!markForDeletion(true)) {
        const DWORD error = GetLastError();
        removeTemporary();
        Windows::ThrowWin32Error(error, "cannot mark for deletion", temporary);
    }
    // The operations go through the process's current environment, as on
    // Linux: a wrapper installed over this one (a test's failing or stopping
    // disk) sees them.
    Environment& host = Environment::Current();
    try {
        auto failure =
            host.RunStorageOperation(StorageOperation::Write, file, [&]() -> std::optional<StorageFailure> {
                std::size_t done = 0;
                while (done < content.size()) {
                    const DWORD chunk =
                        static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1U << 30));
                    DWORD written = 0;
                    if (!WriteFile(made.Get(), content.data() + done, chunk, &written, nullptr)) {
                        return storageFailureOf(GetLastError());
                    }
                    done += written;
                }
                return std::nullopt;
            });
        if (failure) {
            throwStorageFailure(*failure, "cannot write", file);
        }
        failure =
            host.RunStorageOperation(StorageOperation::Sync, file, [&]() -> std::optional<StorageFailure> {
                if (!FlushFileBuffers(made.Get())) {
                    return storageFailureOf(GetLastError());
                }
                return std::nullopt;
            });
        if (failure) {
            throwStorageFailure(*failure, "cannot flush", file);
        }
        if (!markForDeletion(false)) {
            ThrowLastError("cannot keep", temporary);
        }
        made.reset();
        if (!MoveFileExW(temporary.c_str(), file.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            ThrowLastError("cannot replace", file);
        }
        renamed = true;
    } catch (...) {
        removeTemporary();
        throw;
    }
}

bool WindowsEnvironment::RemoveFile(const std::filesystem::path& file) {
    std::optional<Windows::HeldFolders> held;
    if (!holdWayToRead(file, held)) {
        return false;
    }
    if (DeleteFileW(file.c_str())) {
        return true;
    }
    const DWORD error = GetLastError();
    if (isMissing(error)) {
        return false;
    }
    Windows::ThrowWin32Error(error, "cannot remove", file);
}

std::filesystem::path WindowsEnvironment::ProgramFile() {
    std::wstring name(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            ThrowLastError("cannot name the program file");
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        if (name.size() >= 32'768) {
            throw HostError(HostErrorKind::IoFailure, "the program file's name is too long");
        }
        name.resize(name.size() * 2);
    }
}

std::optional<std::string> WindowsEnvironment::ReadFileStart(const std::filesystem::path& file,
                                                             std::size_t count, bool followLinks) {
    std::uint64_t size = 0;
    const UniqueFile opened = openRegularFile(file, followLinks, size);
    if (!opened) {
        return std::nullopt;
    }
    return readAt(opened.Get(), 0, static_cast<std::size_t>(std::min<std::uint64_t>(count, size)), file);
}

std::optional<FileEnd> WindowsEnvironment::ReadFileEnd(const std::filesystem::path& file, std::size_t count,
                                                       bool followLinks) {
    std::uint64_t size = 0;
    const UniqueFile opened = openRegularFile(file, followLinks, size);
    if (!opened) {
        return std::nullopt;
    }
    FileEnd end;
    end.offset = size > count ? size - count : 0;
    end.bytes = readAt(opened.Get(), end.offset, static_cast<std::size_t>(size - end.offset), file);
    return end;
}

std::optional<std::uint32_t> WindowsEnvironment::DosAttributes(const std::filesystem::path& path) {
    const auto held = holdWay(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        ThrowLastError("cannot read the attributes of", path);
    }
    return attributes;
}

void WindowsEnvironment::SetDosAttributes(const std::filesystem::path& path, std::uint32_t attributes) {
    // The directory bit and the others the system keeps itself cannot be set.
    constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
    const DWORD settable = attributes & kSettable;
    const auto held = holdWay(path);
    if (!SetFileAttributesW(path.c_str(), settable == 0 ? FILE_ATTRIBUTE_NORMAL : settable)) {
        ThrowLastError("cannot set the attributes of", path);
    }
}

} // namespace Halden::Qm::System::Host
