#pragma once

#include <cstdint>

#include "System/Export.h"
#include "System/String.h"
#include "System/StringArray.h"

namespace Halden::Qm::Standard {

// Machine-level questions and the suite's working folders. The order of the
// operations is binding (callers use them by slot); add nothing in between.
// Objects come from CreateStandardUtility and go back to DestroyStandardUtility;
// the destructor is protected so that no one deletes through this interface.
class HALDEN_QM_EXPORT IStandardUtility {
public:
    virtual System::String GetRecordingFolder() = 0;                           // 0
    virtual System::String GetOrCreateRecordingFolder() = 0;                   // 1
    virtual System::String GetThumbnailFolder() = 0;                           // 2
    virtual System::String GetOrCreateThumbnailFolder() = 0;                   // 3
    virtual System::String GetTemporaryFolder() = 0;                           // 4
    virtual System::String GetOrCreateTemporaryFolder() = 0;                   // 5
    virtual System::String GetSampleFolder() = 0;                              // 6
    virtual System::String GetOrCreateSampleFolder() = 0;                      // 7
    virtual System::String GetContentsFolder() = 0;                            // 8
    virtual System::String GetOrCreateContentsFolder() = 0;                    // 9
    virtual System::String GetCommonAppDataFolder() = 0;                       // 10
    virtual System::String GetOrCreateCommonAppDataFolder() = 0;               // 11
    virtual bool IsRunningAsAdministrator() = 0;                               // 12
    virtual bool IsAdministratorAccount() = 0;                                 // 13
    virtual System::String CreateGuidString() = 0;                             // 14
    virtual void RegisterUninstallFile(const System::String& path) = 0;        // 15
    virtual void GetVersionString(System::String& version) = 0;                // 16
    virtual System::String GetPvrStoreFolder(int store, bool suiteFolder) = 0; // 17
    virtual System::String GetOrCreatePvrStoreFolder(int store) = 0;           // 18
    virtual void GrantUsersFullControl(const System::String& path) = 0;        // 19
    virtual System::String EnsureInternalFolder(System::String path) = 0;      // 20
    virtual bool IsPasswordOnResumeEnabled() = 0;                              // 21
    virtual bool RecordErrorInfo(const System::String& message, std::uint32_t maxLines,
                                 const System::String& name) = 0;                         // 22
    virtual void GetNtfsDriveList(System::StringArray& drives, bool includeExternal) = 0; // 23
    virtual void GetChannelDataFileNames(int count, System::StringArray& names) = 0;      // 24
    virtual System::String GetChannelDataFolder() = 0;                                    // 25
    virtual System::String GetTemporaryRecordingFolder() = 0;                             // 26
    virtual System::String GetOrCreateTemporaryRecordingFolder() = 0;                     // 27
    virtual bool IsRemovableHddUsed() = 0;                                                // 28
    virtual bool IsMonitorUsed() = 0;                                                     // 29
    virtual bool IsTrmKdModel() = 0;                                                      // 30

protected:
    ~IStandardUtility() = default;
};

// A new utility object; std::bad_alloc when memory is exhausted.
HALDEN_QM_EXPORT IStandardUtility* CreateStandardUtility();
// Deletes the object if it came from CreateStandardUtility; sets utility to null in every case.
HALDEN_QM_EXPORT void DestroyStandardUtility(IStandardUtility*& utility);

} // namespace Halden::Qm::Standard
