#pragma once

#include <vector>

#include "System/String.h"

namespace Halden::Qm::Standard {

// A folder path as the suite keeps it: the text trimmed of surrounding white
// space, and its drive letter as first given. Relocation replaces the first
// character of m_path and leaves m_drive as it was.
struct FolderPath {
    explicit FolderPath(const System::String& text);

    System::String m_path;
    char16_t m_drive;
};

// Drive classes; every test is false (the external-bus test true) when the
// host cannot answer, and none throws.
bool isFixedDrive(char16_t letter);
bool isExternalBusDrive(char16_t letter);
bool isInternalFixedDrive(char16_t letter);
bool isNtfsVolume(char16_t letter);

// Whether the folder exists, is a directory on an NTFS drive of the class
// (any fixed drive, else internal fixed drive) and gives the Users group full
// control.
bool isUsableFolder(const FolderPath& folder, bool anyFixedDrive);

// Relocation targets; the NUL character when no drive qualifies.
char16_t findFirstInternalFixedDrive();
char16_t findLastInternalFixedNtfsDrive();

// Make the folder usable, relocating it by its drive letter where its drive
// does not qualify. A folder they make is granted to the Users group; one
// that was there only when the group lacks full control and
// usersMayAlreadyWrite. Return true, or throw a message-less
// System::IO::IOException (also for a folder that was there and that the
// group may not write); the folder creation's own exceptions pass through.
// The folders that one operation's preparations made: each made folder and
// the missing folders above it that were made with it, as Windows paths
// without a trailing separator. A later preparation of the same operation
// counts them as its own (the recording folder made as the parent of the
// temporary one).
struct MadeFolders {
    std::vector<System::String> m_paths;
};

bool prepareFolder(FolderPath& folder, bool anyFixedDrive);
bool prepareConfiguredFolder(FolderPath& folder, bool anyFixedDrive, bool keepConfiguredDrive,
                             MadeFolders* made = nullptr);
bool prepareInternalFolder(FolderPath& folder);

// The Users group's full control of a path: the test, and the grant. Neither
// throws; a failure of the host is false.
bool usersHaveFullControl(const System::String& path);
bool addUsersFullControl(const System::String& path);

// Whether every limited user may already add files and folders to the folder:
// the allow entries of the Users group, Everyone and Authenticated Users (as
// far as the host has them) together give that, and no deny entry of theirs
// takes it away. A folder that the preparations did not make is opened to the
// Users group only then, so that a folder value, which any user may set
// through the registry writer, never opens someone else's folder. Never
// throws; a failure of the host is false.
bool usersMayAlreadyWrite(const System::String& path);

} // namespace Halden::Qm::Standard
