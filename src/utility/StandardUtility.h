/*
 * Declares StandardUtility, which answers IStandardUtility's queries from the registry, the file
 * system and the host. The suite folder queries pass a FolderKind to getFolder or
 * getOrCreateFolder. getFolder reads the stored path with readFolderValue and throws
 * FileNotFoundException unless the folder is usable. getOrCreateFolder prepares an unusable folder
 * and stores the resulting path back with writeFolderValue. The recording folder and the temporary
 * recording folder both go through getOrCreateRecordingFolders, which prepares and stores the pair
 * together.
 */
#pragma once

#include <optional>

#include "Standard/IStandardUtility.h"

namespace Halden::Qm::Standard {

// The one implementation of IStandardUtility. Stateless: every answer is read
// afresh from the registry, the file system and the host.
class StandardUtility final : public IStandardUtility {
public:
    System::String GetRecordingFolder() override;
    System::String GetOrCreateRecordingFolder() override;
    System::String GetThumbnailFolder() override;
    System::String GetOrCreateThumbnailFolder() override;
    System::String GetTemporaryFolder() override;
    System::String GetOrCreateTemporaryFolder() override;
    System::String GetSampleFolder() override;
    System::String GetOrCreateSampleFolder() override;
    System::String GetContentsFolder() override;
    System::String GetOrCreateContentsFolder() override;
    System::String GetCommonAppDataFolder() override;
    System::String GetOrCreateCommonAppDataFolder() override;
    bool IsRunningAsAdministrator() override;
    bool IsAdministratorAccount() override;
    System::String CreateGuidString() override;
    void RegisterUninstallFile(const System::String& path) override;
    void GetVersionString(System::String& version) override;
    // With suiteFolder set, the suite's own folder is returned: the SIS folder when store is
    // nonzero, otherwise the repository folder. Without it, the component's registry value is
    // used, and it must name an existing directory on an internal fixed drive.
    System::String GetPvrStoreFolder(int store, bool suiteFolder) override;
    System::String GetOrCreatePvrStoreFolder(int store) override;
    void GrantUsersFullControl(const System::String& path) override;
    System::String EnsureInternalFolder(System::String path) override;
    bool IsPasswordOnResumeEnabled() override;
    bool RecordErrorInfo(const System::String& message, std::uint32_t maxLines,
                         const System::String& name) override;
    void GetNtfsDriveList(System::StringArray& drives, bool includeExternal) override;
    void GetChannelDataFileNames(int count, System::StringArray& names) override;
    System::String GetChannelDataFolder() override;
    System::String GetTemporaryRecordingFolder() override;
    System::String GetOrCreateTemporaryRecordingFolder() override;
    bool IsRemovableHddUsed() override;
    bool IsMonitorUsed() override;
    bool IsTrmKdModel() override;

    virtual ~StandardUtility();

private:
    bool isMemberOfBuiltinGroup(std::uint32_t rid, std::uint32_t* isMember);
    bool isDomainAdminOnAnyController(const System::String& user);
    bool isUserInDomainAdmins(const System::String& server, const System::String& user);
    bool queryComputerModel(std::optional<System::String>& model);

    // The suite's folders kept in the registry; the number is the kind's identity.
    enum FolderKind : int {
        kRecordingFolder = 0,
        kThumbnailFolder = 1,
        kTemporaryFolder = 2,
        kSampleFolder = 3,
        kContentsFolder = 4,
        kSrtkRepositoryFolder = 5,
        kSrtkSisFolder = 6,
        // kRecordingFolder and kTemporaryRecordingFolder are a pair: asking to create either one
        // prepares and stores both.
        kTemporaryRecordingFolder = 7,
    };
    System::String readFolderValue(FolderKind kind);
    bool writeFolderValue(FolderKind kind, const System::String& path);
    System::String getFolder(FolderKind kind);
    System::String getOrCreateFolder(FolderKind kind);
    System::String getOrCreateRecordingFolders(FolderKind primary);
    // Returns an empty string instead of throwing when the host folder cannot be learned or is 260
    // characters or longer. The public common-app-data methods turn that empty result into their
    // own exceptions.
    System::String getCommonAppDataPath();
};

} // namespace Halden::Qm::Standard
