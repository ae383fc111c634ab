#pragma once

#include <array>
#include <cstdint>

#include "System/Win32/Types.h"

namespace Halden::Qm::System::Host {

// A GUID in its binary layout.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

// The USER32 entry points that exist only from Windows Vista on, with the
// signatures and results they have there (1 for success, 0 for failure). A null
// pointer is an entry point this machine lacks.
struct User32EntryPoints {
    std::int32_t (*ShutdownBlockReasonCreate)(Win32::HWND window, const char16_t* reason) = nullptr;
    std::int32_t (*ShutdownBlockReasonDestroy)(Win32::HWND window) = nullptr;
    void* (*RegisterPowerSettingNotification)(void* recipient, const Guid* setting,
                                              std::uint32_t flags) = nullptr;
    std::int32_t (*UnregisterPowerSettingNotification)(void* handle) = nullptr;
};

// The capability table of this machine. Each entry point is present or absent as
// the pin [user32] <name> of machine.toml says; unpinned:
// - ShutdownBlockReasonCreate/Destroy are present when the login manager
//   answers on the system bus. A block reason is a "delay" inhibitor lock on
//   shutdown, held per window handle until destroyed (or the process ends);
//   creating one for a window that has one replaces it.
// - RegisterPowerSettingNotification/UnregisterPowerSettingNotification are
//   absent: a Linux host has no away mode to report. When pinned present, a
//   registration is accepted and returns its own handle, and nothing is ever
//   delivered to it.
// Every entry point is absent when machine.toml cannot be read or the login
// manager cannot be asked.
// On Windows: the entry points of the USER32 the process has loaded (it is not
// loaded here), called through adapters of these signatures; absent when
// USER32 is not loaded or lacks them.
User32EntryPoints FindUser32EntryPoints() noexcept;

} // namespace Halden::Qm::System::Host
