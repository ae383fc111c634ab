#pragma once

#include <windows.h>

#include <filesystem>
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

} // namespace Halden::Qm::System::Host::Windows
