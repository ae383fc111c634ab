#include "utility/FolderPreparation.h"

#include <algorithm>
#include <string>

#include "System/Exception.h"
#include "System/IO/DirectoryInfo.h"
#include "host/DriveService.h"
#include "host/Environment.h"

namespace Halden::Qm::Standard {

namespace {

using System::IO::DirectoryInfo;
using System::IO::IOException;

// The preparations' own failure: message-less, raised without a trap.
[[noreturn]] void failPreparation() { throw IOException(); }

bool exists(const System::String& path) { return DirectoryInfo(path).IsExists(); }

// The directory attribute of what the path names on its drive.
bool hasDirectoryAttribute(const System::String& path) {
    try {
        auto& environment = System::Host::Environment::Current();
        const auto resolved = environment.Drives().ResolvePath(path.View());
        return resolved &&
               environment.Status(*resolved, true).type == System::Host::FileStatus::Type::Directory;
    } catch (...) {
        return false; // as the attribute query fails
    }
}

// The path without trailing separators, as MadeFolders keeps it.
System::String withoutTrailingSeparator(const System::String& path) {
    std::u16string text = path.Str();
    while (text.size() > 3 && (text.back() == u'\\' || text.back() == u'/')) {
        text.pop_back();
    }
    return System::String(std::move(text));
}

bool isMadeHere(const System::String& path, const MadeFolders* made) {
    if (made == nullptr) {
        return false;
    }
    const System::String key = withoutTrailingSeparator(path);
    return std::any_of(made->m_paths.begin(), made->m_paths.end(),
                       [&](const System::String& folder) { return folder.Equals(key); });
}

// Makes the folder when it is missing; whether this call made it. The folder
// and the missing folders above it are noted in made.
bool createIfMissing(const System::String& path, MadeFolders* made) {
    DirectoryInfo folder(path);
    if (folder.IsExists()) {
        return false;
    }
    if (made != nullptr) {
        for (System::String missing = withoutTrailingSeparator(path);
             missing.GetLength() > 3 && !exists(missing);) {
            made->m_paths.push_back(missing);
            const int slash = missing.LastIndexOf(System::String(u"\\"), missing.GetLength());
            if (slash < 0) {
                break;
            }
            missing = withoutTrailingSeparator(missing.Substring(0, slash + 1));
        }
    }
    folder.Create();
    return true;
}

// Moves the folder to the drive by its first character. No drive found (NUL),
// or no character to replace, fails before anything is created.
void relocate(FolderPath& folder, char16_t drive) {
    if (drive == u'\0' || folder.m_path.GetLength() == 0) {
        failPreparation();
    }
    std::u16string text = folder.m_path.Str();
    text[0] = drive;
    folder.m_path = System::String(std::move(text));
}

// Whether prepareFolder and prepareConfiguredFolder keep a folder's drive.
bool driveQualifies(char16_t drive, bool anyFixedDrive) {
    return (anyFixedDrive ? isFixedDrive(drive) : isInternalFixedDrive(drive)) && isNtfsVolume(drive);
}

// An existing folder, on its drive or relocated: a directory whose Users
// group has full control, granted when missing. A folder that was there
// before is someone's: it is opened to the group only when every user may
// write it already, never on the word of a folder value that any user may
// set; an administrator or its owner opens any other with GrantUsersFullControl.
bool finishExisting(const FolderPath& folder, bool madeHere, const MadeFolders* made = nullptr) {
    if (!hasDirectoryAttribute(folder.m_path)) {
        failPreparation();
    }
    if (usersHaveFullControl(folder.m_path)) {
        return true;
    }
    if ((madeHere || isMadeHere(folder.m_path, made) || usersMayAlreadyWrite(folder.m_path)) &&
        addUsersFullControl(folder.m_path)) {
        return true;
    }
    failPreparation();
}

// A folder that was missing: made, and always granted. One that another
// process made meanwhile is not this preparation's: it is granted as a
// folder that was there.
bool finishNew(const FolderPath& folder, MadeFolders* made = nullptr) {
    if (!createIfMissing(folder.m_path, made)) {
        return finishExisting(folder, false, made);
    }
    if (addUsersFullControl(folder.m_path)) {
        return true;
    }
    failPreparation();
}

// prepareFolder's steps for a folder that exists.
bool prepareExistingFolder(FolderPath& folder, bool anyFixedDrive, MadeFolders* made = nullptr) {
    bool madeHere = false;
    if (!driveQualifies(folder.m_drive, anyFixedDrive)) {
        relocate(folder, findLastInternalFixedNtfsDrive());
        madeHere = createIfMissing(folder.m_path, made);
    }
    return finishExisting(folder, madeHere, made);
}

} // namespace

FolderPath::FolderPath(const System::String& text) : m_path(text), m_drive(u'\0') {
    m_path.Trim();
    if (m_path.GetLength() > 0) {
        m_drive = m_path.View().front();
    }
}

bool isUsableFolder(const FolderPath& folder, bool anyFixedDrive) {
    try {
        return exists(folder.m_path) && hasDirectoryAttribute(folder.m_path) &&
               isNtfsVolume(folder.m_drive) &&
               (anyFixedDrive ? isFixedDrive(folder.m_drive) : isInternalFixedDrive(folder.m_drive)) &&
               usersHaveFullControl(folder.m_path);
    } catch (...) {
        return false; // a host that cannot answer makes no folder usable
    }
}

bool prepareFolder(FolderPath& folder, bool anyFixedDrive) {
    if (exists(folder.m_path)) {
        return prepareExistingFolder(folder, anyFixedDrive);
    }
    if (!driveQualifies(folder.m_drive, anyFixedDrive)) {
        relocate(folder, findLastInternalFixedNtfsDrive());
    }
    return finishNew(folder);
}

bool prepareConfiguredFolder(FolderPath& folder, bool anyFixedDrive, bool keepConfiguredDrive,
                             MadeFolders* made) {
    if (exists(folder.m_path)) {
        return prepareExistingFolder(folder, anyFixedDrive, made);
    }
    if (!driveQualifies(folder.m_drive, anyFixedDrive)) {
        // A missing folder is made only on its own drive once the drive is
        // kept, never moved.
        if (keepConfiguredDrive) {
            failPreparation();
        }
        relocate(folder, findLastInternalFixedNtfsDrive());
    }
    return finishNew(folder, made);
}

bool prepareInternalFolder(FolderPath& folder) {
    if (exists(folder.m_path)) {
        bool madeHere = false;
        if (!isInternalFixedDrive(folder.m_drive)) {
            relocate(folder, findFirstInternalFixedDrive());
            madeHere = createIfMissing(folder.m_path, nullptr);
        }
        return finishExisting(folder, madeHere);
    }
    if (!isInternalFixedDrive(folder.m_drive)) {
        relocate(folder, findFirstInternalFixedDrive());
    }
    return finishNew(folder);
}

} // namespace Halden::Qm::Standard
