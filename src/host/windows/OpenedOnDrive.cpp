#include "host/windows/OpenedOnDrive.h"

#include <string>

#include "host/HostError.h"
#include "host/WindowsPath.h"
#include "host/windows/WideText.h"
#include "host/windows/Win32Error.h"

namespace Halden::Qm::System::Host::Windows {

namespace {

constexpr DWORD kOpenFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

[[noreturn]] void throwReparsePoint(const std::filesystem::path& path, const std::wstring& reached) {
    throw HostError(HostErrorKind::AccessDenied, "cannot open " + Utf8(path.native()) + ": " + Utf8(reached) +
                                                     " is a link, junction or mount point");
}

// Refuses a reparse point. The handle's own attributes are the answer on
// Windows; under Wine a host symbolic link is followed by the open and shows
// only to a query by name, so the name is asked too (with the handle held, a
// folder on the way can no longer be swapped).
DWORD checkedAttributes(HANDLE handle, const std::filesystem::path& path, const std::wstring& reached) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        ThrowLastError("cannot examine", reached);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        throwReparsePoint(path, reached);
    }
    const DWORD byName = GetFileAttributesW(reached.c_str());
    if (byName == INVALID_FILE_ATTRIBUTES) {
        ThrowLastError("cannot examine", reached);
    }
    if ((byName & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        throwReparsePoint(path, reached);
    }
    return information.dwFileAttributes;
}

// The drive path of path; InvalidArgument when it names no place on a drive.
DrivePath parsedOnDrive(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    auto parsed =
        ParseDrivePath(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
    if (!parsed) {
        throw HostError(HostErrorKind::InvalidArgument, "not a path on a drive: " + Utf8(native));
    }
    return std::move(*parsed);
}

// Opens and holds the folders of the first count names of parsed, each with
// FILE_TRAVERSE and without delete sharing, refusing a reparse point or a
// name that is no folder. The root is the drive's own and is not checked: a
// drive's letter is the administrator's mapping. Returns the path reached.
std::wstring holdFolders(const DrivePath& parsed, std::size_t count, const std::filesystem::path& path,
                         DWORD access, std::vector<UniqueFile>& held) {
    std::wstring reached{static_cast<wchar_t>(parsed.letter), L':', L'\\'};
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0) {
            reached += L'\\';
        }
        reached += WideFromUtf8(parsed.names[index]);
        // FILE_TRAVERSE takes part in sharing checks (an open asking no data
        // access would not), so without FILE_SHARE_DELETE the folder cannot
        // be renamed or removed while it is held.
        UniqueFile handle(CreateFileW(reached.c_str(), access | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, kOpenFlags,
                                      nullptr));
        if (!handle) {
            ThrowLastError("cannot open", reached);
        }
        if ((checkedAttributes(handle.Get(), path, reached) & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            throw HostError(HostErrorKind::NotFound,
                            "cannot open " + Utf8(path.native()) + ": " + Utf8(reached) + " is not a folder");
        }
        held.push_back(std::move(handle));
    }
    return reached;
}

} // namespace

OpenedOnDrive::OpenedOnDrive(const std::filesystem::path& path, DWORD access) {
    const DrivePath parsed = parsedOnDrive(path);
    const std::size_t folders = parsed.names.empty() ? 0 : parsed.names.size() - 1;
    std::wstring reached = holdFolders(parsed, folders, path, 0, m_folders);
    if (parsed.names.empty()) {
        m_file = UniqueFile(CreateFileW(reached.c_str(), access | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, kOpenFlags, nullptr));
        if (!m_file) {
            ThrowLastError("cannot open", reached);
        }
        m_attributes = FILE_ATTRIBUTE_DIRECTORY;
        return;
    }
    if (folders > 0) {
        reached += L'\\';
    }
    reached += WideFromUtf8(parsed.names.back());
    m_file = UniqueFile(CreateFileW(reached.c_str(), access | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, kOpenFlags, nullptr));
    if (!m_file) {
        ThrowLastError("cannot open", reached);
    }
    m_attributes = checkedAttributes(m_file.Get(), path, reached);
}

HeldFolders::HeldFolders(const std::filesystem::path& path) {
    const DrivePath parsed = parsedOnDrive(path);
    if (!parsed.names.empty()) {
        holdFolders(parsed, parsed.names.size() - 1, path, READ_CONTROL, m_folders);
    }
}

std::optional<HeldFolders> HeldFolders::IfOnDrive(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    if (!ParseDrivePath(
            std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()))) {
        return std::nullopt;
    }
    return HeldFolders(path);
}

} // namespace Halden::Qm::System::Host::Windows
