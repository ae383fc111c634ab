/*
 * Gives KeptGrantsSecurityService a path's identity: its volume serial number and its file index
 * with the high word first, so two paths naming one folder compare equal. Nothing is returned when
 * the path cannot be opened or read.
 */
#include "KeptGrants.h"

#include <windows.h>

namespace Halden::Qm::Testing {

std::optional<KeptGrantsSecurityService::Identity>
KeptGrantsSecurityService::identity(const std::filesystem::path& path) {
    // Backup semantics lets a folder be opened as well as a file.
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!read) {
        return std::nullopt;
    }
    return Identity{information.dwVolumeSerialNumber,
                    (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

} // namespace Halden::Qm::Testing
