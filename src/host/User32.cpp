/*
 * Implements on a Linux host the four USER32 entry points of User32EntryPoints, and
 * FindUser32EntryPoints decides for this machine which of them it hands out. Block reasons are
 * held as shutdown-delay lock descriptors keyed by window, and power-setting registrations as heap
 * records keyed by their own address. Both live in one process-wide HostState guarded by its
 * mutex. FindUser32EntryPoints reads machine.toml once, asks the login manager at most once and
 * only for unpinned block-reason entries, and fills each pointer that comes out present.
 */
#include "host/User32.h"

#include <errno.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "System/Exception.h"
#include "System/String.h"
#include "host/FileDescriptor.h"
#include "host/Logind.h"
#include "host/MachineConfig.h"

namespace Halden::Qm::System::Host {

namespace {

// What the window manager of Windows keeps for these entry points: the block
// reasons by window and the live power-setting registrations. Process-wide,
// as the window manager's own state is.
struct HostState {
    // Guards both maps; each entry point takes it before it touches either map.
    std::mutex mutex;
    // A window maps to the descriptor of its delay lock; assigning to a window that already has an
    // entry replaces the previous descriptor.
    std::map<Win32::HWND, std::unique_ptr<FileDescriptor>> shutdownBlocks;
    struct Registration {
        void* recipient;
        Guid setting;
        std::uint32_t flags;
    };
    // Keyed by the record's own address, which is also the handle returned to the caller, so
    // unregistering is a plain erase; the unique_ptr keeps that address fixed while the entry
    // lives.
    std::map<const void*, std::unique_ptr<Registration>> registrations;
};

// A function-local static, built on first use and shared by every thread of the process.
HostState& hostState() {
    static HostState state;
    return state;
}

// Returns 1 after taking a delay lock named after the program, with the reason in UTF-8. Returns 0
// for a null argument, a negative lock descriptor or any std::exception thrown along the way.
std::int32_t shutdownBlockReasonCreate(Win32::HWND window, const char16_t* reason) {
    if (window == nullptr || reason == nullptr) {
        return 0;
    }
    try {
        // The lock is taken outside the mutex, so other entry points are not held up while it is
        // acquired.
        const int lock = TakeShutdownDelayLock(program_invocation_short_name, String(reason).ToUtf8());
        if (lock < 0) {
            return 0;
        }
        auto held = std::make_unique<FileDescriptor>(lock);
        HostState& state = hostState();
        const std::lock_guard guard(state.mutex);
        // Assignment replaces any block the window already had; a second create for the same
        // window also returns 1.
        state.shutdownBlocks[window] = std::move(held);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// Returns 1 when the window had a block reason and it was dropped, and 0 when it had none (a null
// window included).
std::int32_t shutdownBlockReasonDestroy(Win32::HWND window) {
    HostState& state = hostState();
    const std::lock_guard guard(state.mutex);
    return state.shutdownBlocks.erase(window) != 0 ? 1 : 0;
}

// Copies the GUID into a new record, so the caller's GUID need not outlive the call. Returns the
// record's address as the handle, or null for a null argument or a failed allocation.
void* registerPowerSettingNotification(void* recipient, const Guid* setting, std::uint32_t flags) {
    if (recipient == nullptr || setting == nullptr) {
        return nullptr;
    }
    try {
        auto registration =
            std::make_unique<HostState::Registration>(HostState::Registration{recipient, *setting, flags});
        // The address is taken before the move; moving the unique_ptr into the map leaves the
        // pointee where it is.
        void* handle = registration.get();
        HostState& state = hostState();
        const std::lock_guard guard(state.mutex);
        state.registrations.emplace(handle, std::move(registration));
        return handle;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Gives 1 only for a handle that is still registered; a second unregister of the same handle, or
// any other pointer, gives 0.
std::int32_t unregisterPowerSettingNotification(void* handle) {
    HostState& state = hostState();
    const std::lock_guard guard(state.mutex);
    return state.registrations.erase(handle) != 0 ? 1 : 0;
}

} // namespace

// A System::Exception from loading machine.toml leaves every entry null.
User32EntryPoints FindUser32EntryPoints() noexcept {
    User32EntryPoints entries;
    std::optional<MachineConfig> config;
    try {
        config = MachineConfig::Load();
    } catch (const System::Exception&) {
        return entries;
    }
    std::optional<bool> loginManager;
    // A pin in machine.toml decides outright. Unpinned, the block-reason entries follow whether
    // the login manager is reachable, asked lazily and cached in loginManager, while the
    // power-setting entries stay absent.
    const auto present = [&](const char* key, bool unpinnedNeedsLoginManager) {
        if (const auto pinned = config->GetBool(key)) {
            return *pinned;
        }
        if (!unpinnedNeedsLoginManager) {
            return false;
        }
        if (!loginManager) {
            loginManager = IsLoginManagerReachable();
        }
        return *loginManager;
    };
    if (present("user32.ShutdownBlockReasonCreate", true)) {
        entries.ShutdownBlockReasonCreate = &shutdownBlockReasonCreate;
    }
    if (present("user32.ShutdownBlockReasonDestroy", true)) {
        entries.ShutdownBlockReasonDestroy = &shutdownBlockReasonDestroy;
    }
    if (present("user32.RegisterPowerSettingNotification", false)) {
        entries.RegisterPowerSettingNotification = &registerPowerSettingNotification;
    }
    if (present("user32.UnregisterPowerSettingNotification", false)) {
        entries.UnregisterPowerSettingNotification = &unregisterPowerSettingNotification;
    }
    return entries;
}

} // namespace Halden::Qm::System::Host
