#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Halden::Qm::Standard::RegWriter::Windows {

// The writer's AppID and, when installed as one, its Windows service.
inline constexpr wchar_t kAppId[] = L"{A3E5C1D2-7B4F-4C8E-9D21-6F0B3A8E5C47}";
inline constexpr wchar_t kServiceName[] = L"HaldenStandardRegWriter";

// Registers the server machine-wide (HKEY_LOCAL_MACHINE\Software\Classes):
// CLSID_QmRsRegistryWriter with its AppID and LocalServer32, the command line
// program with policyArguments; the AppID with launch and access permissions
// for interactive users, SYSTEM and Administrators; the type library the
// program carries (which registers the interface, marshalled by the system's
// Automation marshaler). With asService the program is installed as the
// service kServiceName too (demand start, LocalSystem, the same policy) and
// the AppID's LocalService names it, so that COM starts the server with the
// rights its callers lack; without asService a service installed before is
// removed. Throws std::runtime_error naming what failed.
void RegisterServer(const std::filesystem::path& program, const std::vector<std::wstring>& policyArguments,
                    bool asService);

// Removes what RegisterServer made; what is not there is no error. Throws
// std::runtime_error naming what could not be removed.
void UnregisterServer();

} // namespace Halden::Qm::Standard::RegWriter::Windows
