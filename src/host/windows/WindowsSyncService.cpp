#include "host/windows/WindowsSyncService.h"
#include "host/NameHash.h"

#include <windows.h>
// SyncService::OpenMutex is no call of the ANSI/wide pair.
#undef OpenMutex

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "host/HostError.h"
#include "host/windows/Handles.h"
#include "host/windows/VistaKernelCalls.h"
#include "host/windows/WideText.h"
#include "host/windows/Win32Error.h"

// A named mutex is the system's own: ownership by thread, recursion, and
// WAIT_ABANDONED when the owning thread or process ends are the kernel's.
// Its name lives in the session's namespace (no Global\ prefix), as the
// suite's programs name it, so they and this library share it.
//
// Security: the mutex gets the default security of the caller. Anyone in the
// session who may open it, or who made the name first (another user of a
// shared session, a service), can take it and keep it, so a writer waiting for
// it times out; a name made first with a security that refuses this user makes
// the open fail with AccessDenied. It never lets anyone into what the mutex
// guards: the same limit as the lock bytes of the Linux host.

namespace Halden::Qm::System::Host {

NamedMutex::~NamedMutex() = default;
SyncService::~SyncService() = default;

namespace {

using Windows::UniqueHandle;
using namespace std::string_view_literals;

// A kernel object name may not hold a backslash (but for the Global\ and
// Local\ prefixes, which would change its namespace) nor a NUL, must not be
// empty (no name makes a private mutex) and is at most MAX_PATH units long.
// Such a name is replaced by a name of its own, made from a hash of every
// unit: two of them meet only if their 64-bit hashes do, and never meet a
// name the system takes as it is (those have no backslash). The library's own
// names (a GUID and a log name) are taken as they are.
constexpr std::size_t kLongestObjectName = MAX_PATH;
constexpr std::wstring_view kHashedPrefix = L"Halden.Qm.NamedMutex.";

bool takenAsItIs(std::u16string_view name) {
    return !name.empty() && name.size() <= kLongestObjectName &&
           name.find_first_of(u"\\\0"sv) == std::u16string_view::npos;
}

std::wstring objectName(std::u16string_view name) {
    if (takenAsItIs(name)) {
        return std::wstring(Windows::WideView(name));
    }
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring hashed(kHashedPrefix);
    const std::uint64_t hash = HashOfName(name);
    for (int shift = 60; shift >= 0; shift -= 4) {
        hashed += kDigits[(hash >> shift) & 0xF];
    }
    hashed += L'.';
    hashed += std::to_wstring(name.size());
    return hashed;
}

class WindowsNamedMutex final : public NamedMutex {
public:
    WindowsNamedMutex(UniqueHandle handle, std::string shown)
        : m_handle(std::move(handle)), m_shown(std::move(shown)) {}

    // The system releases only for the owning thread, and closing a handle
    // releases nothing: a handle destroyed by another thread leaves the mutex
    // to its owner, until that thread ends and abandons it.
    ~WindowsNamedMutex() override {
        if (m_owner == GetCurrentThreadId()) {
            for (; m_owned > 0; --m_owned) {
                ReleaseMutex(m_handle.Get());
            }
        }
    }

    WindowsNamedMutex(const WindowsNamedMutex&) = delete;
    WindowsNamedMutex& operator=(const WindowsNamedMutex&) = delete;

    MutexWait Wait(std::chrono::milliseconds timeout) override {
        // INFINITE is never asked for: the longest wait is one step short of it.
        const auto milliseconds = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(
            timeout.count(), 0, static_cast<std::int64_t>(INFINITE) - 1));
        switch (WaitForSingleObject(m_handle.Get(), milliseconds)) {
        case WAIT_OBJECT_0:
            taken();
            return MutexWait::Acquired;
        case WAIT_ABANDONED:
            taken();
            return MutexWait::Abandoned;
        case WAIT_TIMEOUT:
            return MutexWait::TimedOut;
        default:
            Windows::ThrowLastError("cannot wait for the named mutex " + m_shown);
        }
    }

    void Release() override {
        if (m_owned == 0 || m_owner != GetCurrentThreadId()) {
            throwNotOwner();
        }
        if (!ReleaseMutex(m_handle.Get())) {
            const DWORD error = GetLastError();
            if (error == ERROR_NOT_OWNER) {
                // Counted under a thread that ended; its id was given again.
                m_owned = 0;
                throwNotOwner();
            }
            Windows::ThrowWin32Error(error, "cannot release the named mutex " + m_shown);
        }
        --m_owned;
    }

private:
    void taken() {
        const DWORD me = GetCurrentThreadId();
        if (m_owner != me) {
            m_owned = 0; // counted under an owner that lost it by ending
            m_owner = me;
        }
        ++m_owned;
    }

    [[noreturn]] void throwNotOwner() const {
        throw HostError(HostErrorKind::InvalidArgument,
                        "cannot release the named mutex " + m_shown +
                            ": the calling thread does not own it through this handle");
    }

    UniqueHandle m_handle;
    std::string m_shown;
    DWORD m_owner = 0;    // the thread the ownerships below belong to
    unsigned m_owned = 0; // ownerships taken through this handle
};

class WindowsSyncService final : public SyncService {
public:
    std::unique_ptr<NamedMutex> OpenMutex(std::u16string_view name) override {
        const std::wstring object = objectName(name);
        const std::string shown = "\"" + Windows::Utf8(object) + "\"";
        // Only the rights a wait and a release need: a mutex made first by
        // another program may grant no more.
        UniqueHandle handle(Windows::CreateNamedMutex(object.c_str()));
        if (!handle) {
            Windows::ThrowLastError("cannot open the named mutex " + shown);
        }
        return std::make_unique<WindowsNamedMutex>(std::move(handle), shown);
    }
};

} // namespace

std::unique_ptr<SyncService> MakeWindowsSyncService() { return std::make_unique<WindowsSyncService>(); }

} // namespace Halden::Qm::System::Host
