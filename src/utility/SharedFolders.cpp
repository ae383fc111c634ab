#include <exception>
#include <string>

#include "Standard/VistaSupportRegistryKey.h"
#include "System/Exception.h"
#include "System/IO/DirectoryInfo.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "utility/FolderKinds.h"
#include "utility/FolderPreparation.h"
#include "utility/StandardUtility.h"

namespace Halden::Qm::Standard {

namespace {

// The buffer the common application-data folder is asked into (MAX_PATH,
// terminator included).
constexpr std::size_t kMaxPath = 260;

// The directory attribute of a path; false when it cannot be learned.
bool hasDirectoryAttribute(const System::String& path) {
    try {
        System::Host::Environment& environment = System::Host::Environment::Current();
        const auto resolved = environment.Drives().ResolvePath(path.View());
        return resolved &&
               environment.Status(*resolved, true).type == System::Host::FileStatus::Type::Directory;
    } catch (const std::exception&) {
        return false;
    }
}

const char16_t* pvrStoreValueName(int store) {
    return store != 0 ? kSecurityInfoStoreValue : kRepositoryValue;
}

} // namespace

System::String StandardUtility::getCommonAppDataPath() {
    std::u16string folder;
    try {
        folder = System::Host::Environment::Current().Drives().CommonAppDataFolder();
    } catch (const std::exception&) {
        return System::String();
    }
    if (folder.empty() || folder.size() >= kMaxPath) {
        return System::String();
    }
    return System::String(std::move(folder)) + u"\\" + kCommonAppDataSubPath;
}

System::String StandardUtility::GetCommonAppDataFolder() {
    System::String path = getCommonAppDataPath();
    if (path.GetLength() == 0) {
        HALDEN_QM_THROW(
            Frame::kStandardUtilityFile,
            System::IO::FileNotFoundException(System::String(u"COMMON_APPDATAが取得できません"), 0, 0));
    }
    if (!System::IO::DirectoryInfo(path).IsExists()) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                        System::IO::FileNotFoundException(System::String(u"フォルダが存在しません"), 0, 0));
    }
    return path;
}

System::String StandardUtility::GetOrCreateCommonAppDataFolder() {
    System::String path = getCommonAppDataPath();
    if (path.GetLength() == 0) {
        HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                        System::IO::IOException(System::String(u"COMMON_APPDATAが取得できません"), 0, 0));
    }
    if (!System::IO::DirectoryInfo(path).IsExists()) {
        FolderPath folder(path);
        try {
            prepareInternalFolder(folder);
        } catch (const System::IO::IOException& failure) {
            throw System::IO::IOException(failure);
        }
    }
    return path; // as computed, also when the preparation moved the folder
}

System::String StandardUtility::GetPvrStoreFolder(int store, bool suiteFolder) {
    if (suiteFolder) {
        return getFolder(store != 0 ? kSrtkSisFolder : kSrtkRepositoryFolder);
    }
    System::String value;
    {
        VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, System::String(kPvrStoreKeyPath),
                                    false);
        if (!key.GetValue(System::String(pvrStoreValueName(store)), value)) {
            HALDEN_QM_THROW(Frame::kStandardUtilityFile, System::IO::IOException());
        }
    }
    const FolderPath folder(value);
    // The store's own component chose the folder: its file system is not tested.
    if (System::IO::DirectoryInfo(folder.m_path).IsExists() && isInternalFixedDrive(folder.m_drive) &&
        hasDirectoryAttribute(folder.m_path)) {
        // Any user may set the value through the registry writer: the store
        // is opened to the Users group only when every user may write it
        // already. Otherwise it is left as it is, as when the grant fails.
        if (!usersHaveFullControl(folder.m_path) && usersMayAlreadyWrite(folder.m_path)) {
            addUsersFullControl(folder.m_path); // a failed grant is ignored
        }
        return value;
    }
    HALDEN_QM_THROW(Frame::kStandardUtilityFile,
                    System::IO::FileNotFoundException(System::String(u"フォルダが存在しません"), 0, 0));
}

System::String StandardUtility::GetOrCreatePvrStoreFolder(int store) {
    try {
        return GetPvrStoreFolder(store, false);
    } catch (const System::Exception&) {
        // No usable store folder of the component's: use the suite's own.
    }
    System::String path = getOrCreateFolder(store != 0 ? kSrtkSisFolder : kSrtkRepositoryFolder);
    VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, System::String(kPvrStoreKeyPath), true);
    key.SetValue(System::String(pvrStoreValueName(store)), path);
    return path;
}

} // namespace Halden::Qm::Standard
