/*
 * Answers the library command's questions about suite folders. Each function trims a UTF-8 path
 * into a FolderPath, then runs the folder-preparation checks on its path and drive.
 * hasDirectoryAttribute resolves the path through the host's drive service before asking for its
 * status, so a path that no drive resolves counts as no directory. Every exported function catches
 * any exception: FolderUnusableReason then says the host cannot tell, FolderGrantRefusal answers
 * nothing and UsersHaveFullControl answers false.
 */
#include "module/FolderSupport.h"

#include "System/IO/DirectoryInfo.h"
#include "System/String.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "utility/FolderPreparation.h"

namespace Halden::Qm::Standard::CommandSupport {

namespace {

bool hasDirectoryAttribute(const System::String& path) {
    auto& environment = System::Host::Environment::Current();
    const auto resolved = environment.Drives().ResolvePath(path.View());
    return resolved && environment.Status(*resolved, true).type == System::Host::FileStatus::Type::Directory;
}

constexpr const char* kGrantRefusal =
    "the Users group may not write it and the suite did not make it, so the suite does not open it to the "
    "group; an administrator or its owner does, with 'standard grant-users'";

} // namespace

std::optional<std::string> FolderGrantRefusal(const std::string& path) noexcept {
    try {
        const FolderPath folder(System::String::FromUtf8(path));
        // The tests run left to right and stop at the first false, so the permission checks only
        // run for an existing directory. A folder the Users group can already write is not
        // refused, even without full control.
        if (System::IO::DirectoryInfo(folder.m_path).IsExists() && hasDirectoryAttribute(folder.m_path) &&
            !usersHaveFullControl(folder.m_path) && !usersMayAlreadyWrite(folder.m_path)) {
            return kGrantRefusal;
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> FolderUnusableReason(const std::string& path, bool anyFixedDrive) noexcept {
    try {
        const FolderPath folder(System::String::FromUtf8(path));
        if (!System::IO::DirectoryInfo(folder.m_path).IsExists()) {
            return "the folder does not exist";
        }
        if (!hasDirectoryAttribute(folder.m_path)) {
            return "it is not a directory on a drive";
        }
        if (!isNtfsVolume(folder.m_drive)) {
            return "its drive is not NTFS";
        }
        // anyFixedDrive picks the drive test and its message together: true accepts any fixed
        // drive, false accepts only an internal fixed one.
        if (anyFixedDrive ? !isFixedDrive(folder.m_drive) : !isInternalFixedDrive(folder.m_drive)) {
            return anyFixedDrive ? "its drive is not a fixed drive"
                                 : "its drive is not an internal fixed drive";
        }
        // Both branches report the missing full control. The grant advice is added only when the
        // group may not already write the folder, the same case in which FolderGrantRefusal
        // refuses.
        if (!usersHaveFullControl(folder.m_path)) {
            if (!usersMayAlreadyWrite(folder.m_path)) {
                return std::string("the Users group does not have full control of it; ") + kGrantRefusal;
            }
            return "the Users group does not have full control of it";
        }
        return std::nullopt;
    } catch (...) {
        return "the host cannot tell";
    }
}

bool UsersHaveFullControl(const std::string& path) noexcept {
    try {
        // FolderPath trims the path first, so the answer is about the same folder the other two
        // functions test.
        return usersHaveFullControl(FolderPath(System::String::FromUtf8(path)).m_path);
    } catch (...) {
        return false;
    }
}

} // namespace Halden::Qm::Standard::CommandSupport
