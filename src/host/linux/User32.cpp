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
#include "host/Environment.h"
#include "host/MachineConfig.h"
#include "host/linux/FileDescriptor.h"

namespace Halden::Qm::System::Host {

namespace {

// What the window manager of Windows keeps for these entry points: the block
// reasons by window and the live power-setting registrations. Process-wide,
// as the window manager's own state is.
struct HostState {
    std::mutex mutex;
    std::map<Win32::HWND, FileDescriptor> shutdownBlocks;
    struct Registration {
        void* recipient;
        Guid setting;
        std::uint32_t flags;
    };
    std::map<const void*, std::unique_ptr<Registration>> registrations;
};

HostState& hostState() {
    static HostState state;
    return state;
}

// The entry points report failure by their result, as the Windows ones do;
// nothing is thrown into their callers.

std::int32_t shutdownBlockReasonCreate(Win32::HWND window, const char16_t* reason) noexcept {
    if (window == nullptr || reason == nullptr) {
        return 0;
    }
    try {
        FileDescriptor lock(Environment::Current().TakeShutdownDelayLock(program_invocation_short_name,
                                                                         String(reason).ToUtf8()));
        if (!lock.IsOpen()) {
            return 0;
        }
        HostState& state = hostState();
        const std::lock_guard guard(state.mutex);
        state.shutdownBlocks.insert_or_assign(window, std::move(lock));
        return 1;
    } catch (const System::Exception&) {
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::int32_t shutdownBlockReasonDestroy(Win32::HWND window) noexcept {
    try {
        HostState& state = hostState();
        const std::lock_guard guard(state.mutex);
        return state.shutdownBlocks.erase(window) != 0 ? 1 : 0;
    } catch (const std::exception&) {
        return 0; // the lock could not be taken
    }
}

void* registerPowerSettingNotification(void* recipient, const Guid* setting, std::uint32_t flags) noexcept {
    if (recipient == nullptr || setting == nullptr) {
        return nullptr;
    }
    try {
        auto registration =
            std::make_unique<HostState::Registration>(HostState::Registration{recipient, *setting, flags});
        void* handle = registration.get();
        HostState& state = hostState();
        const std::lock_guard guard(state.mutex);
        state.registrations.emplace(handle, std::move(registration));
        return handle;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::int32_t unregisterPowerSettingNotification(void* handle) noexcept {
    try {
        HostState& state = hostState();
        const std::lock_guard guard(state.mutex);
        return state.registrations.erase(handle) != 0 ? 1 : 0;
    } catch (const std::exception&) {
        return 0; // the lock could not be taken
    }
}

// The table as machine.toml pins it, the login manager asked only when an
// unpinned entry needs it. Throws what the environment throws.
User32EntryPoints findEntryPoints() {
    Environment& environment = Environment::Current();
    const std::shared_ptr<const MachineConfig> config = environment.MachineConfiguration();
    std::optional<bool> loginManager;
    const auto present = [&](const char* key, bool unpinnedNeedsLoginManager) {
        if (const auto pinned = config->GetBool(key)) {
            return *pinned;
        }
        if (!unpinnedNeedsLoginManager) {
            return false;
        }
        if (!loginManager) {
            loginManager = environment.IsLoginManagerReachable();
        }
        return *loginManager;
    };
    User32EntryPoints entries;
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

} // namespace

User32EntryPoints FindUser32EntryPoints() noexcept {
    // A machine whose pins or login manager cannot be read offers none of them.
    try {
        return findEntryPoints();
    } catch (const System::Exception&) {
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace Halden::Qm::System::Host
