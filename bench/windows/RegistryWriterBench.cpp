// A limited user's machine-wide write through the registry writer's COM
// server against what it cannot do without: the same RegSetValueExW made
// directly plus one empty call to the server (a round trip that does
// nothing). What remains is the server's own work: the caller's token, the
// policy, the audit line. The server (standard-regwriter.exe beside this
// program) is registered for the run and removed at exit, with its scratch
// key and audit log.

// Before <windows.h>, whose CreateFile and ReplaceFile macros would rename
// the environment's members of those names.
#include "host/Environment.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "BenchRatios.h"
#include "Standard/VistaSupportRegistryKey.h"
#include "System/String.h"
#include "host/RegistryWriterClient.h"
#include "host/windows/ComPointers.h"
#include "host/windows/Handles.h"
#include "host/windows/RegistryWriterInterface.h"

namespace {

using namespace Halden::Qm;
namespace Host = System::Host;
namespace Win = Host::Windows;

// The library's view of a process whose token lacks the Administrators group.
class LimitedToken final : public Host::EnvironmentWrapper {
public:
    LimitedToken() : EnvironmentWrapper(Host::Environment::Current()) {}
    bool IsTokenElevated() override { return false; }
};

std::filesystem::path besideThisProgram(const wchar_t* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / name;
}

DWORD run(const std::wstring& arguments) {
    const auto program = besideThisProgram(L"standard-regwriter.exe");
    std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return ~DWORD{0};
    }
    const Win::UniqueHandle thread(process.hThread);
    const Win::UniqueHandle handle(process.hProcess);
    WaitForSingleObject(handle.Get(), 60'000);
    DWORD status = ~DWORD{0};
    GetExitCodeProcess(handle.Get(), &status);
    return status;
}

// The server registered for a scratch key of this process, COM in the
// benchmark's thread and the limited token in force, for the whole run.
class Server {
public:
    static Server& Get() {
        static Server server;
        return server;
    }

    const std::wstring& Key() const { return m_key; }
    Win::IQmRsRegistryWriter& Raw() const { return *m_raw.Get(); }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

private:
    Server()
        : m_key(L"Software\\Halden Corporation\\Bench" + std::to_wstring(GetCurrentProcessId())),
          m_audit(std::filesystem::temp_directory_path() /
                  (L"rwbench" + std::to_wstring(GetCurrentProcessId()))) {
        if (run(L"/RegServer --allow \"HKLM\\" + m_key + L"\" --audit \"" + m_audit.wstring() +
                L"\" --idle-seconds 5") != 0) {
            throw std::runtime_error("the registry writer's server could not be registered");
        }
        if (FAILED(CoCreateInstance(Win::CLSID_QmRsRegistryWriter, nullptr, CLSCTX_LOCAL_SERVER,
                                    Win::IID_IQmRsRegistryWriter, m_raw.ReceiveVoid()))) {
            throw std::runtime_error("the registry writer's server could not be started");
        }
    }
    ~Server() {
        m_raw.reset();
        run(L"/UnregServer");
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_key.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_key.c_str());
        std::error_code ignored;
        std::filesystem::remove(m_audit, ignored);
        std::filesystem::remove(m_audit.wstring() + L".1", ignored);
    }

    Win::ComApartment m_apartment;
    LimitedToken m_limited;
    Host::ScopedEnvironment m_installed{m_limited};
    std::wstring m_key;
    std::filesystem::path m_audit;
    Win::ComPointer<Win::IQmRsRegistryWriter> m_raw;
};

// The floor: the write the server makes, made here, and one empty call.
void DirectWriteAndEmptyCall(benchmark::State& state) {
    Server& server = Server::Get();
    Win::UniqueKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, server.Key().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.Receive(), nullptr) != ERROR_SUCCESS) {
        state.SkipWithError("the scratch key could not be made");
        return;
    }
    DWORD count = 0;
    for (auto _ : state) {
        ++count;
        if (RegSetValueExW(key.Get(), L"Direct", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                           sizeof count) != ERROR_SUCCESS ||
            server.Raw().ReservedSlot4() != E_NOTIMPL) {
            state.SkipWithError("the direct write or the empty call failed");
            break;
        }
    }
}
BENCHMARK(DirectWriteAndEmptyCall);

// A limited user's key writing a number through the server.
void LimitedWriteThroughServer(benchmark::State& state) {
    Server& server = Server::Get();
    Standard::VistaSupportRegistryKey key(
        HKEY_LOCAL_MACHINE, System::String(std::u16string(server.Key().begin(), server.Key().end())), true);
    const System::String name(u"Through");
    std::uint32_t count = 0;
    for (auto _ : state) {
        key.SetValue(name, ++count);
        if (Host::LastRegistryWriterResult() != std::optional<std::int32_t>(S_OK)) {
            state.SkipWithError("the write through the server failed");
            break;
        }
    }
}
BENCHMARK(LimitedWriteThroughServer);
const Bench::Compare limitedWriteThroughServer("LimitedWriteThroughServer", "DirectWriteAndEmptyCall", 3);

} // namespace
