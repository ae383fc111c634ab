#include "host/windows/WriterCarrier.h"

#include <objbase.h>

#include <mutex>
#include <optional>
#include <utility>

namespace Halden::Qm::System::Host::Windows {

struct WriterCarrier::State {
    // Two events, not a condition variable: a hand-over each way is then
    // one signal and one wait, which under Wine are each one call to its
    // server.
    UniqueHandle given{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    UniqueHandle answered{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    // Guards the fields below.
    std::mutex mutex;
    Work work;
    std::optional<HRESULT> answer;
    bool stopping = false;
    bool abandoned = false;
    bool released = false;
    std::chrono::milliseconds lastLimit{0};
    // The thread's own: made, called and released there only (the
    // constructor's one aside, handed over before the thread starts).
    ComPointer<IQmRsRegistryWriter> server;
    HMODULE module = nullptr;
};

namespace {

using State = WriterCarrier::State;

DWORD milliseconds(std::chrono::milliseconds limit) {
    return limit.count() <= 0          ? 0
           : limit.count() >= INFINITE ? INFINITE - 1
                                       : static_cast<DWORD>(limit.count());
}

std::chrono::milliseconds untilThen(std::chrono::steady_clock::time_point then) {
    return std::chrono::ceil<std::chrono::milliseconds>(then - std::chrono::steady_clock::now());
}

void serve(State& state) {
    // The multithreaded apartment: the server's proxy is made and used on
    // carrier threads only, and any thread of that apartment may call it.
    const HRESULT joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        ::WaitForSingleObject(state.given.Get(), INFINITE);
        WriterCarrier::Work work;
        {
            const std::lock_guard lock(state.mutex);
            if (state.stopping) {
                break;
            }
            work = std::move(state.work);
            state.work = nullptr;
        }
        if (!work) {
            continue;
        }
        const HRESULT answer = SUCCEEDED(joined) ? work(state.server) : joined;
        work = nullptr;
        {
            const std::lock_guard lock(state.mutex);
            state.answer = answer;
        }
        ::SetEvent(state.answered.Get());
    }
    state.server.reset();
    if (SUCCEEDED(joined)) {
        ::CoUninitialize();
    }
    {
        const std::lock_guard lock(state.mutex);
        state.released = true;
    }
    ::SetEvent(state.answered.Get());
}

DWORD WINAPI carry(void* parameter) {
    HMODULE module = nullptr;
    {
        // The reference Start handed over, dropped before the module is.
        std::shared_ptr<State> state = std::move(
            *std::unique_ptr<std::shared_ptr<State>>(static_cast<std::shared_ptr<State>*>(parameter)));
        module = state->module;
        serve(*state);
    }
    ::FreeLibraryAndExitThread(module, 0);
}

} // namespace

WriterCarrier::WriterCarrier(std::shared_ptr<State> state, UniqueHandle thread) noexcept
    : m_state(std::move(state)), m_thread(std::move(thread)) {}

std::unique_ptr<WriterCarrier> WriterCarrier::Start(ComPointer<IQmRsRegistryWriter> server,
                                                    std::chrono::milliseconds limit, HRESULT& failure) {
    auto state = std::make_shared<State>();
    if (!state->given || !state->answered) {
        failure = HRESULT_FROM_WIN32(::GetLastError());
        return nullptr;
    }
    state->server = std::move(server);
    state->lastLimit = limit;
    // The thread's reference to the module that holds its code, given back
    // as the thread leaves.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&carry),
                              &state->module)) {
        failure = HRESULT_FROM_WIN32(::GetLastError());
        return nullptr;
    }
    auto handed = std::make_unique<std::shared_ptr<State>>(state);
    UniqueHandle thread(::CreateThread(nullptr, 0, carry, handed.get(), 0, nullptr));
    if (!thread) {
        failure = HRESULT_FROM_WIN32(::GetLastError());
        ::FreeLibrary(state->module);
        return nullptr;
    }
    // The thread owns its reference now, and ends by itself.
    handed.release();
    failure = S_OK;
    return std::make_unique<WriterCarrier>(std::move(state), std::move(thread));
}

WriterCarrier::~WriterCarrier() {
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->abandoned) {
            return;
        }
        m_state->stopping = true;
    }
    ::SetEvent(m_state->given.Get());
    // At the process's exit the thread was ended before the last objects go.
    if (::WaitForSingleObject(m_thread.Get(), 0) != WAIT_TIMEOUT) {
        return;
    }
    // The server answered the last call: its release is quick, and the
    // caller may rely on it having been made (a server counts its objects).
    // An answer that came after its caller gave up may still be signalled.
    const auto giveUp = std::chrono::steady_clock::now() + m_state->lastLimit;
    for (;;) {
        if (::WaitForSingleObject(m_state->answered.Get(), milliseconds(untilThen(giveUp))) !=
            WAIT_OBJECT_0) {
            return;
        }
        const std::lock_guard lock(m_state->mutex);
        if (m_state->released) {
            return;
        }
    }
}

HRESULT WriterCarrier::Run(Work work, std::chrono::milliseconds timeout) {
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->abandoned) {
            return RPC_E_TIMEOUT;
        }
        m_state->lastLimit = timeout;
        m_state->work = std::move(work);
        m_state->answer.reset();
    }
    // An answer to an earlier call that came just after its caller gave up
    // may leave the event signalled, before this call or during it: only
    // the answer itself ends the wait.
    ::ResetEvent(m_state->answered.Get());
    ::SetEvent(m_state->given.Get());
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const bool signalled =
            ::WaitForSingleObject(m_state->answered.Get(), milliseconds(untilThen(giveUp))) == WAIT_OBJECT_0;
        const std::lock_guard lock(m_state->mutex);
        if (m_state->answer) {
            return *m_state->answer;
        }
        if (!signalled) {
            break;
        }
    }
    const std::lock_guard lock(m_state->mutex);
    // An answer that came in the moment since is still the call's.
    if (m_state->answer) {
        return *m_state->answer;
    }
    // Left to its thread: what was not begun is never run, and the thread
    // leaves once the call in progress comes back.
    m_state->abandoned = true;
    m_state->stopping = true;
    m_state->work = nullptr;
    ::SetEvent(m_state->given.Get());
    return RPC_E_TIMEOUT;
}

bool WriterCarrier::Abandoned() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->abandoned;
}

} // namespace Halden::Qm::System::Host::Windows
