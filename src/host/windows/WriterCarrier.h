#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "host/windows/ComPointers.h"
#include "host/windows/Handles.h"
#include "host/windows/RegistryWriterInterface.h"

namespace Halden::Qm::System::Host::Windows {

// A thread of its own in the multithreaded apartment that makes one registry
// writer's COM calls, one at a time, while the caller waits a bounded time.
// Wine 8 cannot cancel a call (CoCancelCall aborts the process), so a call
// that does not answer in time is left to its thread: the carrier is then
// abandoned, takes no more work, and its thread ends by itself when the
// server answers or dies, releasing the server there. The thread shares only
// reference-counted state with its caller and holds a reference to this
// module until it has left (FreeLibraryAndExitThread), so neither the
// caller's stack nor the module can go away under it.
class WriterCarrier {
public:
    // What the thread runs: the server it holds, empty until an activation
    // fills it.
    using Work = std::function<HRESULT(ComPointer<IQmRsRegistryWriter>& server)>;

    // Starts the thread with server (it may be empty); limit bounds the
    // wait for its release until a call gives another. Nothing when the
    // thread cannot be made: failure then says why.
    static std::unique_ptr<WriterCarrier> Start(ComPointer<IQmRsRegistryWriter> server,
                                                std::chrono::milliseconds limit, HRESULT& failure);

    // Stops a carrier that was not abandoned and waits, while its thread
    // runs, at most the last call's time limit for it to release the
    // server.
    ~WriterCarrier();
    WriterCarrier(const WriterCarrier&) = delete;
    WriterCarrier& operator=(const WriterCarrier&) = delete;

    // Runs work on the thread and returns its answer, or RPC_E_TIMEOUT when
    // it did not answer within timeout: the carrier is abandoned then (work
    // not yet begun is never run) and answers every later call RPC_E_TIMEOUT.
    HRESULT Run(Work work, std::chrono::milliseconds timeout);
    bool Abandoned() const;

    struct State;
    // Start's: the state its thread shares.
    WriterCarrier(std::shared_ptr<State> state, UniqueHandle thread) noexcept;

private:
    std::shared_ptr<State> m_state;
    // Only to tell whether the thread still runs: at the process's exit it
    // was ended before the last objects go.
    UniqueHandle m_thread;
};

} // namespace Halden::Qm::System::Host::Windows
