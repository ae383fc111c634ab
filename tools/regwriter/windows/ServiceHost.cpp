/*
 * Hosts the server under the service control manager. RunAsService passes a dispatch table to
 * StartServiceCtrlDispatcherW, which blocks while the manager runs serviceMain on another thread.
 * The two sides meet through g_service, which points at a ServiceState on RunAsService's stack for
 * exactly as long as the dispatcher runs; the control handler gets the same state as its context.
 * serviceMain reports start pending, runs the server and reports stopped with its exit status,
 * while a stop or shutdown control stops the shared lifetime so that the server returns.
 */
#include "ServiceHost.h"

#include <windows.h>

#include <cstdio>

#include "ServerLifetime.h"
#include "ServerRegistration.h"
#include "ServerRun.h"

namespace Halden::Qm::Standard::RegWriter::Windows {

namespace {

// What ServiceMain needs: the dispatcher gives it no context of ours, so the
// options live here for the one service this process runs.
struct ServiceState {
    const ServerOptions* options = nullptr;
    SERVICE_STATUS_HANDLE status = nullptr;
    // Constructed with the same arguments main gives the lifetime when COM starts the server
    // directly.
    ServerLifetime lifetime{16, 128};
    int exitStatus = 0;
};
ServiceState* g_service = nullptr;

void report(ServiceState& state, DWORD current, DWORD exitCode = NO_ERROR) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = current;
    // Only a running service accepts stop and shutdown; in every other state, controls are
    // refused.
    status.dwControlsAccepted =
        current == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    // A non-zero exit code is reported as ERROR_SERVICE_SPECIFIC_ERROR carrying that code; for
    // example, RunServer's 2 for a bad --allow entry appears as service-specific error 2.
    status.dwWin32ExitCode = exitCode == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exitCode;
    status.dwWaitHint = current == SERVICE_START_PENDING ? 10'000 : 0;
    ::SetServiceStatus(state.status, &status);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID context) {
    auto& state = *static_cast<ServiceState*>(context);
    // Reports stop pending and stops the lifetime, so the server's WaitUntilIdle returns and
    // serviceMain reports stopped with the exit status.
    if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
        report(state, SERVICE_STOP_PENDING);
        state.lifetime.Stop();
        return NO_ERROR;
    }
    return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    ServiceState& state = *g_service;
    state.status = ::RegisterServiceCtrlHandlerExW(kServiceName, control, &state);
    // Without a status handle nothing can be reported, so the function returns with exit status 1.
    if (state.status == nullptr) {
        state.exitStatus = 1;
        return;
    }
    report(state, SERVICE_START_PENDING);
    state.exitStatus = RunServer(*state.options, state.lifetime, [&] { report(state, SERVICE_RUNNING); });
    report(state, SERVICE_STOPPED, static_cast<DWORD>(state.exitStatus));
}

} // namespace

int RunAsService(const ServerOptions& options) {
    ServiceState state;
    state.options = &options;
    g_service = &state;
    // A writable copy of kServiceName, because the table entry takes a non-const pointer.
    wchar_t name[] = L"HaldenStandardRegWriter";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    const bool dispatched = ::StartServiceCtrlDispatcherW(table) != FALSE;
    // Cleared once the dispatcher returns, because state is about to go out of scope.
    g_service = nullptr;
    // The dispatcher call fails when the program was not started by the service control manager,
    // for example from a console.
    if (!dispatched) {
        std::fprintf(stderr, "standard-regwriter: -Service is for the service control manager (error %lu)\n",
                     static_cast<unsigned long>(::GetLastError()));
        return 1;
    }
    return state.exitStatus;
}

} // namespace Halden::Qm::Standard::RegWriter::Windows
