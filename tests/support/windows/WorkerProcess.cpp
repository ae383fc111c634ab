/*
 * Starts a copy of the running program as a worker process and owns its process handle until the
 * WorkerProcess goes. The constructor builds a quoted wide command line from the program path,
 * kWorkerOption, the worker's name and its arguments. Wait and WaitFor share the cached exit code
 * m_exitCode: once either sees the process end, the code is read once and every later call returns
 * it without waiting again. Kill terminates the worker only while no exit code is cached.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "support/WorkerProcess.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/windows/Handles.h"
#include "host/windows/WideText.h"
#include "support/windows/CommandLine.h"
#include "support/windows/RunningProgram.h"

namespace Halden::Qm::Testing {

namespace {

using System::Host::Windows::UniqueHandle;
using System::Host::Windows::Utf8;
using System::Host::Windows::WideFromUtf8;

// Deleter for the unique_ptr that holds CommandLineToArgvW's array; that array is released with
// LocalFree, not delete, and the unique_ptr frees it on every return path.
struct LocalFreeDeleter {
    void operator()(wchar_t** arguments) const noexcept { LocalFree(arguments); }
};

} // namespace

// Parses the process's wide command line again so that arguments outside the ANSI code page reach
// the caller intact as UTF-8. argv is used only when that parse fails; both paths drop entry 0,
// the program itself.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) {
        // Skips argv[0] when argc > 0. With argc 0 both ends are argv, giving an empty list.
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> arguments;
    // Starts at 1 so the program's path is left out, as in the fallback.
    for (int i = 1; i < count; ++i) {
        arguments.push_back(Utf8(wide.get()[i]));
    }
    return arguments;
}

// The process handle; a worker still running when its owner goes is
// terminated and waited for, never left behind.
struct WorkerProcess::Process {
    // Stays null unless CreateProcessW succeeded, so the destructor tests it before using it.
    UniqueHandle handle;

    ~Process() {
        // A zero timeout only polls: WAIT_TIMEOUT means the worker still runs. An ended worker or
        // a failed wait is left alone.
        if (handle && WaitForSingleObject(handle.Get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(handle.Get(), WorkerProcess::kKilled);
            // The wait is bounded to 60 seconds, so a stalled termination cannot hang the owner's
            // destruction forever.
            WaitForSingleObject(handle.Get(), 60'000);
        }
    }
};

// m_process exists before CreateProcessW runs, so if the start throws, Process holds a null handle
// and its destructor does nothing.
WorkerProcess::WorkerProcess(const std::string& name, const WorkerArguments& arguments)
    : m_process(std::make_unique<Process>()) {
    const std::wstring program = RunningProgram().wstring();
    std::wstring line;
    AppendQuoted(line, program);
    AppendQuoted(line, WideFromUtf8(kWorkerOption));
    AppendQuoted(line, WideFromUtf8(name));
    for (const auto& argument : arguments) {
        AppendQuoted(line, WideFromUtf8(argument));
    }
    line.erase(0, 1); // the space before the program's name
    // The environment (STANDARD_PREFIX among it) passes on; no handle is
    // inherited.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The program path is passed as the application name so no search for the executable takes
    // place. line.data() is passed because CreateProcessW may write into the command line buffer,
    // which must therefore be writable.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        throw std::runtime_error("cannot start the worker " + name + " (CreateProcessW error " +
                                 std::to_string(GetLastError()) + ")");
    }
    // Only the process handle is kept. The thread handle goes into a local UniqueHandle purely so
    // that it is closed when the constructor returns.
    m_process->handle.reset(started.hProcess);
    const UniqueHandle thread(started.hThread);
}

WorkerProcess::~WorkerProcess() = default;

// Blocks without limit, then calls WaitFor with a zero timeout, which returns at once on the ended
// process and fills m_exitCode. That makes the dereference below hold a value. Throws if the wait
// itself fails.
int WorkerProcess::Wait() {
    if (!m_exitCode) {
        if (WaitForSingleObject(m_process->handle.Get(), INFINITE) != WAIT_OBJECT_0) {
            throw std::runtime_error("cannot wait for the worker (error " + std::to_string(GetLastError()) +
                                     ")");
        }
        WaitFor(std::chrono::milliseconds(0));
    }
    return *m_exitCode;
}

std::optional<int> WorkerProcess::WaitFor(std::chrono::milliseconds timeout) {
    // Clamps the timeout to INFINITE - 1 so that a huge value never turns into an endless wait or
    // gets truncated by the DWORD cast. For example, 2^40 ms becomes 0xFFFFFFFE ms.
    const auto milliseconds =
        static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INFINITE - 1));
    // With a cached code there is no wait at all. Any wait result other than WAIT_OBJECT_0 leaves
    // m_exitCode empty, so the caller gets nullopt.
    if (!m_exitCode && WaitForSingleObject(m_process->handle.Get(), milliseconds) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (!GetExitCodeProcess(m_process->handle.Get(), &code)) {
            throw std::runtime_error("GetExitCodeProcess failed (error " + std::to_string(GetLastError()) +
                                     ")");
        }
        m_exitCode = static_cast<int>(code);
    }
    return m_exitCode;
}

// The worker is terminated with kKilled as its exit code, so a later Wait reports kKilled. The
// result of TerminateProcess is not checked.
void WorkerProcess::Kill() {
    // A worker that has ended already cannot be terminated; that is no error.
    if (!m_exitCode) {
        TerminateProcess(m_process->handle.Get(), kKilled);
    }
}

} // namespace Halden::Qm::Testing
