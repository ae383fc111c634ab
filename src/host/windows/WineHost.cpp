#include "host/windows/WineHost.h"

#include <windows.h>

namespace Halden::Qm::System::Host::Windows {

bool IsRunningUnderWine() noexcept {
    // ntdll is in every process; it is not loaded or unloaded here.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace Halden::Qm::System::Host::Windows
