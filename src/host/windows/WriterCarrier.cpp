#include "host/windows/WriterCarrier.h"

#include <objbase.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace Halden::Qm::System::Host::Windows {

struct WriterCarrier::State {
    std::mutex mutex;
    // Work given, an answer, a stop, the server released: one condition for
    // both sides, as each waits for the other's change.
    std::condition_variable changed;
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

void serve(State& state) {
    // The multithreaded apartment: the server's proxy is made and used on
    // carrier threads only, and any thread of that apartment may call it.
    const HRESULT joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.changed.wait(lock, [&] { return state.stopping || state.work; });
        if (state.stopping) {
            break;
        }
        WriterCarrier::Work work = std::move(state.work);
        state.work = nullptr;
        lock.unlock();
        const HRESULT answer = SUCCEEDED(joined) ? work(state.server) : joined;
        work = nullptr;
        lock.lock();
        state.answer = answer;
        state.changed.notify_all();
    }
    lock.unlock();
    state.server.reset();
    if (SUCCEEDED(joined)) {
        ::CoUninitialize();
    }
    lock.lock();
    state.released = true;
    state.changed.notify_all();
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
    std::unique_lock lock(m_state->mutex);
    if (m_state->abandoned) {
        return;
    }
    m_state->stopping = true;
    m_state->changed.notify_all();
    if (::WaitForSingleObject(m_thread.Get(), 0) != WAIT_TIMEOUT) {
        return;
    }
    // The server answered the last call: its release is quick, and the
    // caller may rely on it having been made (a server counts its objects).
    m_state->changed.wait_for(lock, m_state->lastLimit, [&] { return m_state->released; });
}

HRESULT WriterCarrier::Run(Work work, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_state->mutex);
    if (m_state->abandoned) {
        return RPC_E_TIMEOUT;
    }
    m_state->lastLimit = timeout;
    m_state->work = std::move(work);
    m_state->answer.reset();
    m_state->changed.notify_all();
    if (m_state->changed.wait_for(lock, timeout, [&] { return m_state->answer.has_value(); })) {
        return *m_state->answer;
    }
    // Left to its thread: what was not begun is never run, and the thread
    // leaves once the call in progress comes back.
    m_state->abandoned = true;
    m_state->stopping = true;
    m_state->work = nullptr;
    m_state->changed.notify_all();
    return RPC_E_TIMEOUT;
}

bool WriterCarrier::Abandoned() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->abandoned;
}

} // namespace Halden::Qm::System::Host::Windows
