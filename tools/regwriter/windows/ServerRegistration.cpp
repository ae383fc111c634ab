/*
 * Writes and removes the machine-wide registration of the writer's COM local server under
 * HKEY_LOCAL_MACHINE\Software\Classes: the CLSID key with its LocalServer32 command line, the
 * AppID key with its permission descriptors, the AppID entry named after the program's file name,
 * the type library and, when asked, a Windows service. RegisterServer writes keys through
 * createKey, setText and setDescriptor, and each of these throws through fail on the first Win32
 * error, so a failed registration can leave the keys written before it in place. UnregisterServer
 * removes the service first, then the type library and each key tree, and treats keys that are
 * already gone as no error.
 */
#include "ServerRegistration.h"

#include <windows.h>

#include <oleauto.h>
#include <sddl.h>

#include <cstdio>
#include <stdexcept>

#include "ServerOptions.h"
#include "host/windows/ComPointers.h"
#include "host/windows/Handles.h"
#include "host/windows/RegistryWriterInterface.h"
#include "host/windows/WideText.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

namespace {

namespace Host = System::Host::Windows;

// Serves as the default value of both the CLSID and AppID keys and as the service's display name
// in CreateServiceW and ChangeServiceConfigW.
constexpr wchar_t kClassName[] = L"Halden Standard registry writer";
// Launching and activating (COM_RIGHTS_EXECUTE | EXECUTE_LOCAL |
// ACTIVATE_LOCAL), and calling (EXECUTE | EXECUTE_LOCAL), on this machine
// only: interactive users, SYSTEM and Administrators.
constexpr wchar_t kLaunchPermission[] = L"O:BAG:BAD:(A;;CCDCSW;;;IU)(A;;CCDCSW;;;SY)(A;;CCDCSW;;;BA)";
// setDescriptor converts both strings to binary descriptors at registration. A string that does
// not parse makes RegisterServer throw after the CLSID keys are already written.
constexpr wchar_t kAccessPermission[] = L"O:BAG:BAD:(A;;CCDC;;;IU)(A;;CCDC;;;SY)(A;;CCDC;;;BA)";

std::wstring classKey() {
    // StringFromGUID2 writes 38 characters in braces plus the terminating NUL, so the 40-unit
    // buffer always holds the CLSID.
    wchar_t clsid[40] = {};
    ::StringFromGUID2(CLSID_QmRsRegistryWriter, clsid, 40);
    return std::wstring(L"Software\\Classes\\CLSID\\") + clsid;
}
std::wstring appIdKey() { return std::wstring(L"Software\\Classes\\AppID\\") + kAppId; }
// Only the file name is used: C:\dir\server.exe gives AppID\server.exe, the key COM looks up by
// executable name to find the process's AppID.
std::wstring programAppIdKey(const std::filesystem::path& program) {
    return L"Software\\Classes\\AppID\\" + program.filename().wstring();
}

// error is a Win32 error code or an HRESULT.
[[noreturn]] void fail(const std::string& what, LONG error) {
    char code[16];
    // Both kinds of code print as eight hex digits through the unsigned cast: ERROR_ACCESS_DENIED
    // (5) becomes 0x00000005, and E_ACCESSDENIED becomes 0x80070005.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(error));
    // Callers see only this text, for example "setting AppID failed (0x00000005)".
    throw std::runtime_error(what + " failed (" + code + ")");
}

Host::UniqueKey createKey(const std::wstring& path) {
    Host::UniqueKey key;
    // Only KEY_SET_VALUE is requested, which is enough for the RegSetValueExW and RegDeleteValueW
    // calls made on these keys. Missing parent keys are created along the path.
    const LONG made = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_SET_VALUE, nullptr, key.Receive(), nullptr);
    if (made != ERROR_SUCCESS) {
        fail("creating HKEY_LOCAL_MACHINE\\" + Host::Utf8(path), made);
    }
    return key;
}

void setText(HKEY key, const wchar_t* name, const std::wstring& text) {
    // The byte count includes the terminating NUL, as REG_SZ expects: L"abc" is written as (3 + 1)
    // * 2 = 8 bytes. A null name sets the key's default value.
    const LONG set = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    if (set != ERROR_SUCCESS) {
        fail("setting " + Host::Utf8(name == nullptr ? L"(default)" : name), set);
    }
}

void setDescriptor(HKEY key, const wchar_t* name, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ULONG size = 0;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, &size)) {
        fail("making the server's permissions", static_cast<LONG>(::GetLastError()));
    }
    // The conversion allocates the descriptor, which must be released with LocalFree. owned holds
    // it to the end of the function, the throw from fail included, and size is the byte count the
    // conversion reported.
    const Host::UniqueLocal owned(descriptor);
    const LONG set = ::RegSetValueExW(key, name, 0, REG_BINARY, static_cast<const BYTE*>(descriptor), size);
    if (set != ERROR_SUCCESS) {
        fail("setting " + Host::Utf8(name), set);
    }
}

void deleteTree(const std::wstring& path) {
    const LONG deleted = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    // An absent key (ERROR_FILE_NOT_FOUND) counts as removed, so unregistering twice succeeds. The
    // result of the RegDeleteKeyW that follows is ignored and adds no failure.
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
        fail("removing HKEY_LOCAL_MACHINE\\" + Host::Utf8(path), deleted);
    }
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

void closeService(SC_HANDLE handle) noexcept { ::CloseServiceHandle(handle); }
using UniqueService = Host::Unique<SC_HANDLE, closeService, std::intptr_t{0}>;

void installService(const std::filesystem::path& program, const std::vector<std::wstring>& policyArguments) {
    UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT));
    if (!manager) {
        fail("opening the service control manager", static_cast<LONG>(::GetLastError()));
    }
    // The service runs the program with -Service followed by the same policy arguments
    // LocalServer32 gets, joined by CommandLine. No account is passed, so the service runs as
    // LocalSystem.
    std::vector<std::wstring> arguments{L"-Service"};
    arguments.insert(arguments.end(), policyArguments.begin(), policyArguments.end());
    const std::wstring line = CommandLine(program, arguments);
    UniqueService service(::CreateServiceW(manager.Get(), kServiceName, kClassName, SERVICE_CHANGE_CONFIG,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                           SERVICE_ERROR_NORMAL, line.c_str(), nullptr, nullptr, nullptr,
                                           nullptr, nullptr));
    // A service that already exists, for example from an earlier registration with /Service, is
    // reconfigured in place with the new command line and display name. If it cannot be opened,
    // service stays empty and the check below throws with OpenServiceW's error.
    if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS) {
        service.reset(::OpenServiceW(manager.Get(), kServiceName, SERVICE_CHANGE_CONFIG));
        if (service && !::ChangeServiceConfigW(service.Get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                               SERVICE_ERROR_NORMAL, line.c_str(), nullptr, nullptr, nullptr,
                                               nullptr, nullptr, kClassName)) {
            fail("changing the service " + Host::Utf8(kServiceName), static_cast<LONG>(::GetLastError()));
        }
    }
    if (!service) {
        fail("installing the service " + Host::Utf8(kServiceName), static_cast<LONG>(::GetLastError()));
    }
}

void removeService() {
    // Only a connection is requested. If even that fails, or the service is absent, nothing is
    // removed and no error is raised, so registration without /Service works where no service was
    // ever installed.
    UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return;
    }
    UniqueService service(::OpenServiceW(manager.Get(), kServiceName, DELETE | SERVICE_STOP));
    if (!service) {
        return; // never installed
    }
    SERVICE_STATUS status{};
    ::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
    // ERROR_SERVICE_MARKED_FOR_DELETE means an earlier deletion is still pending, and it is
    // accepted as success.
    if (!::DeleteService(service.Get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
        fail("removing the service " + Host::Utf8(kServiceName), static_cast<LONG>(::GetLastError()));
    }
}

// Picks the SYSKIND that matches this build's pointer size (8 bytes gives SYS_WIN64), so
// UnRegisterTypeLib targets the kind that RegisterTypeLib recorded for this process.
constexpr SYSKIND kSystemKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

} // namespace

void RegisterServer(const std::filesystem::path& program, const std::vector<std::wstring>& policyArguments,
                    bool asService) {
    {
        const auto key = createKey(classKey());
        setText(key.Get(), nullptr, kClassName);
        setText(key.Get(), L"AppID", kAppId);
    }
    {
        const auto key = createKey(classKey() + L"\\LocalServer32");
        // LocalServer32 holds the program and the policy arguments only; COM appends -Embedding
        // itself when it starts the server.
        setText(key.Get(), nullptr, CommandLine(program, policyArguments));
    }
    {
        const auto key = createKey(appIdKey());
        setText(key.Get(), nullptr, kClassName);
        setDescriptor(key.Get(), L"LaunchPermission", kLaunchPermission);
        setDescriptor(key.Get(), L"AccessPermission", kAccessPermission);
        // Without asService the LocalService value is removed, so COM launches the LocalServer32
        // program rather than a service that removeService deletes below. The delete's result is
        // ignored because the value may not exist.
        if (asService) {
            setText(key.Get(), L"LocalService", kServiceName);
        } else {
            ::RegDeleteValueW(key.Get(), L"LocalService");
        }
    }
    {
        // Lets COM find this AppID, and with it AccessPermission, from the running executable's
        // name when the server's own CoInitializeSecurity call fails.
        const auto key = createKey(programAppIdKey(program));
        setText(key.Get(), L"AppID", kAppId);
    }
    Host::ComPointer<ITypeLib> library;
    // REGKIND_NONE loads the type library embedded in the program without registering it, so the
    // RegisterTypeLib call below is the only registration, and its failure is reported separately.
    const HRESULT loaded = ::LoadTypeLibEx(program.c_str(), REGKIND_NONE, library.Receive());
    if (FAILED(loaded)) {
        fail("loading the type library of " + Host::Utf8(program.wstring()), loaded);
    }
    // RegisterTypeLib takes a non-const path, hence the local copy. No help directory is passed.
    std::wstring file = program.wstring();
    const HRESULT registered = ::RegisterTypeLib(library.Get(), file.data(), nullptr);
    if (FAILED(registered)) {
        fail("registering the type library", registered);
    }
    // A service of an earlier registration with /Service would no longer be
    // named by the AppID: it goes.
    if (asService) {
        installService(program, policyArguments);
    } else {
        removeService();
    }
}

void UnregisterServer() {
    removeService();
    // Removes the library's and the interface's keys; whatever it leaves (a
    // library registered for another system kind, a half registration) goes below.
    ::UnRegisterTypeLib(LIBID_QmRsRegistryWriterLib, 1, 0, LANG_NEUTRAL, kSystemKind);
    wchar_t iid[40] = {};
    ::StringFromGUID2(IID_IQmRsRegistryWriter, iid, 40);
    deleteTree(std::wstring(L"Software\\Classes\\Interface\\") + iid);
    wchar_t libid[40] = {};
    ::StringFromGUID2(LIBID_QmRsRegistryWriterLib, libid, 40);
    deleteTree(std::wstring(L"Software\\Classes\\TypeLib\\") + libid);
    deleteTree(classKey());
    deleteTree(appIdKey());
    // Only the key named after the running executable's file name is removed, so it matches what
    // RegisterServer wrote when the same file does the unregistering.
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    deleteTree(programAppIdKey(path));
}

} // namespace Halden::Qm::Standard::RegWriter::Windows
