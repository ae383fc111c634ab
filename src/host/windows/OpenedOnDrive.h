#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "host/windows/Handles.h"

namespace Halden::Qm::System::Host::Windows {

// A file or folder on a drive, opened name by name from the drive's root so
// that what is then done through the handle is done to what was checked. No
// name on the way, the last one included, may be a reparse point (a symbolic
// link, junction or mount point): another user who may write a folder on the
// way could otherwise send the change elsewhere. Every folder on the way stays
// open without delete sharing while this object lives, so none of them can be
// renamed, removed or replaced by a junction in the meantime.
class OpenedOnDrive {
public:
    // path is "X:\a\b" (either separator; normalised lexically); access is
    // what the handle of the last name needs (READ_CONTROL, WRITE_DAC).
    // Throws HostError: InvalidArgument for a path that names no place on a
    // drive, AccessDenied for a reparse point on the way, else the kind of
    // the failing call.
    OpenedOnDrive(const std::filesystem::path& path, DWORD access);

    HANDLE Get() const noexcept { return m_file.Get(); }
    bool IsDirectory() const noexcept { return (m_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

private:
    std::vector<UniqueFile> m_folders; // the folders on the way, held open
    UniqueFile m_file;
    DWORD m_attributes = 0;
};

// The folders that hold a path's last name, opened and held as OpenedOnDrive
// holds the folders on its way, for the calls that act on that name by name
// (make, rename over, remove): while they are held, the name still means the
// place that was checked. The last name itself is not opened.
class HeldFolders {
public:
    // Throws as OpenedOnDrive; a drive's root holds nothing. Each folder is held with READ_CONTROL, so the
    // security of the one that holds the last name can be read through its handle.
    explicit HeldFolders(const std::filesystem::path& path);

    // For a path on a drive; nothing for any other path (a UNC or device
    // path), which the caller uses as it is named.
    static std::optional<HeldFolders> IfOnDrive(const std::filesystem::path& path);

    // The folder that holds the last name; null when that is a drive's root.
    HANDLE Parent() const noexcept { return m_folders.empty() ? nullptr : m_folders.back().Get(); }
    // Every folder on the way below the root, outermost first.
    const std::vector<UniqueFile>& Folders() const noexcept { return m_folders; }

private:
    std::vector<UniqueFile> m_folders;
};

} // namespace Halden::Qm::System::Host::Windows
