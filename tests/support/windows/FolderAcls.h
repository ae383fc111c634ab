#pragma once

// Access lists a test sets on a folder of its own, in the Windows host's
// terms: the folder's DACL, the Users group being the well-known SID
// S-1-5-32-545 ("BU"). Chosen by the include path (tests/support/windows).
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>

// The host services' members carry the names of these windows.h macros.
#undef CreateFile
#undef OpenMutex
#include <string>

namespace Halden::Qm::Testing {

namespace FolderAcls {

// Windows always has the Users group.
inline std::string UsersGroupMissing() { return {}; }

// Sets the folder's DACL, protected from its parent's, from its SDDL text;
// empty when done, else why not.
inline std::string Set(const std::filesystem::path& folder, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return "ConvertStringSecurityDescriptorToSecurityDescriptorW failed with error " +
               std::to_string(GetLastError());
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    DWORD error =
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_SUCCESS) {
        std::wstring name = folder.native();
        error = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, dacl, nullptr);
    }
    LocalFree(descriptor);
    return error == ERROR_SUCCESS ? ""
                                  : "setting the folder's DACL failed with error " + std::to_string(error);
}

// The Users group may read and write the folder, not take full control.
inline std::string UsersReadAndWriteOnly(const std::filesystem::path& folder) {
    return Set(folder, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFW;;;BU)");
}

// An entry of an account without a name (a domain SID no account has), then
// one of full control for Users.
inline std::string UnnamedEntryBeforeUsersFullControl(const std::filesystem::path& folder) {
    return Set(folder, L"D:P(A;;FA;;;S-1-5-21-1-2-3-4242)(A;;FA;;;BU)(A;;FA;;;SY)(A;;FA;;;BA)");
}

} // namespace FolderAcls

} // namespace Halden::Qm::Testing
