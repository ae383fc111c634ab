/*
 * StandardUtility members that hand folder and drive work to free helpers: granting access,
 * preparing an internal folder and listing NTFS drives.
 */
#include "utility/FolderAccess.h"
#include "utility/StandardUtility.h"

#include "utility/DriveClasses.h"
#include "utility/FolderPreparation.h"

namespace Halden::Qm::Standard {

void StandardUtility::GrantUsersFullControl(const System::String& path) { grantUsersFullControl(path); }
System::String StandardUtility::EnsureInternalFolder(System::String path) {
    if (isUsableFolder(FolderPath(path), false)) {
        return path; // exactly as given, blanks included
    }
    FolderPath folder(path);
    prepareInternalFolder(folder);
    // Returns the path held by the FolderPath after prepareInternalFolder, not the argument.
    return folder.m_path;
}

// Cleared first; each fixed NTFS drive, internal only unless includeExternal, is added as "X:" in
// enumeration order.
void StandardUtility::GetNtfsDriveList(System::StringArray& drives, bool includeExternal) {
    drives.Clear();
    for (const char16_t letter : logicalDrives()) {
        if ((includeExternal ? isFixedDrive(letter) : isInternalFixedDrive(letter)) && isNtfsVolume(letter)) {
            const char16_t name[] = {letter, u':', u'\0'};
            drives.AddString(System::String(name));
        }
    }
}

} // namespace Halden::Qm::Standard
