#pragma once

#include <cstdint>

#include "System/Export.h"
#include "System/Win32/Types.h"

namespace Halden::Qm::Standard {

// System calls that exist only from Windows Vista on, made safe on older
// systems: each answers false (or null) there without touching them. The
// operating-system version is read once per process.
class HALDEN_QM_EXPORT VistaUtility {
public:
    VistaUtility& operator=(const VistaUtility&) = default;

    // Platform NT with major version 6 or later.
    static bool IsWinVistaOrNewer();
    // Keeps the system from shutting down while the window holds a reason; true
    // only when the system accepted it.
    static bool ShutdownBlockReasonCreate(System::Win32::HWND window, const char16_t* reason);
    static bool ShutdownBlockReasonDestroy(System::Win32::HWND window);
    // Registers recipient for changes of the away-mode power setting; the
    // notification handle, or null.
    static void* RegisterAwayModeNotification(void* recipient, std::uint32_t flags);
    static bool UnregisterAwayModeNotification(void* handle);
    // Asks the content-protection component whether it needs administrator
    // rights: true only when it answers S_OK. Not tied to the system version.
    static bool IsAdministratorPrivilegeRequiredForSlm();
};

} // namespace Halden::Qm::Standard
