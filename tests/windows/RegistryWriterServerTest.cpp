// The registry writer's COM local server end to end: registered in this Wine
// prefix, started by COM for a library key whose process lacks the
// Administrators group, writing the real HKEY_LOCAL_MACHINE with an audit line
// for every request. The tests share the class registration, so ctest runs
// them one at a time (tests/Windows.cmake).

// Before <windows.h>, whose CreateFile and ReplaceFile macros would rename
// the environment's members of those names.
#include "host/Environment.h"

#include <windows.h>

#include <oleauto.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Standard/VistaSupportRegistryKey.h"
#include "System/Byte.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "host/RegistryWriterClient.h"
#include "host/windows/ComPointers.h"
#include "host/windows/Handles.h"
#include "host/windows/RegistryWriterInterface.h"
#include "host/windows/WideText.h"
#include "host/windows/WineHost.h"
#include "support/WorkerProcess.h"

namespace {

namespace Host = Halden::Qm::System::Host;
namespace Win = Host::Windows;
using Halden::Qm::Standard::VistaSupportRegistryKey;
using Halden::Qm::System::String;

constexpr wchar_t kServerProgram[] = L"standard-regwriter.exe";
constexpr wchar_t kHoldingProgram[] = L"regwriter_holding_server.exe";

std::filesystem::path besideThisProgram(const wchar_t* name) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / name;
}

// Eight hex digits of a new GUID: names of this test's own. Short, since the
// command line COM starts the server with holds the key and the audit path,
// and COM under Wine 8 reads at most MAX_PATH units of it.
std::wstring newName() {
    GUID guid{};
    EXPECT_EQ(::CoCreateGuid(&guid), S_OK);
    wchar_t text[16] = {};
    std::swprintf(text, 16, L"%08lX", static_cast<unsigned long>(guid.Data1));
    return text;
}

// Runs program with arguments (quoted as needed) and returns its exit status.
DWORD run(const std::filesystem::path& program, const std::vector<std::wstring>& arguments) {
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const auto& argument : arguments) {
        line += L" \"" + argument + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        ADD_FAILURE() << "cannot start " << program.string() << ": " << ::GetLastError();
        return ~DWORD{0};
    }
    const Win::UniqueHandle thread(process.hThread);
    const Win::UniqueHandle handle(process.hProcess);
    ::WaitForSingleObject(handle.Get(), 60'000);
    DWORD status = ~DWORD{0};
    ::GetExitCodeProcess(handle.Get(), &status);
    return status;
}

// Ends every running process of one of the programs named, at once.
int endProcesses(std::initializer_list<const wchar_t*> programs) {
    int ended = 0;
    const Win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        bool named = false;
        for (const wchar_t* program : programs) {
            named = named || _wcsicmp(entry.szExeFile, program) == 0;
        }
        if (!named) {
            continue;
        }
        const Win::UniqueHandle process(
            ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (process && ::TerminateProcess(process.Get(), 9)) {
            ::WaitForSingleObject(process.Get(), 10'000);
            ++ended;
        }
    }
    return ended;
}

// Ends every running server of the writer's class at once, as a crash would.
int endServers() { return endProcesses({kServerProgram, kHoldingProgram}); }

// Waits until no server of the writer's class runs: each leaves by itself
// two seconds after its last object went (--idle-seconds 2), and the next
// activation then starts the one registered now. Under Wine 8 a process that
// used a server which was ended, instead, cannot activate the class again
// (each activation answers 0x800706BA): only the worker of the test that ends
// one uses it.
bool serversLeft() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const Win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        bool running = false;
        for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more && !running;
             more = ::Process32NextW(snapshot.Get(), &entry)) {
            running = _wcsicmp(entry.szExeFile, kServerProgram) == 0 ||
                      _wcsicmp(entry.szExeFile, kHoldingProgram) == 0;
        }
        if (!running) {
            return true;
        }
        ::Sleep(100);
    }
    return false;
}

// The library's view of a process whose token lacks the Administrators group.
class LimitedToken final : public Host::EnvironmentWrapper {
public:
    LimitedToken() : EnvironmentWrapper(Host::Environment::Current()), m_installed(*this) {}
    bool IsTokenElevated() override { return false; }

private:
    Host::ScopedEnvironment m_installed;
};

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

std::optional<RegistryValue> machineValue(const std::wstring& key, const wchar_t* name) {
    RegistryValue value;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, nullptr,
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.data.resize(size);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                       value.data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.data.resize(size);
    return value;
}

std::vector<BYTE> bytesOf(std::u16string_view text) {
    const auto* first = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(first, first + text.size() * sizeof(char16_t));
}

class RegistryWriterServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = L"Software\\Halden Corporation\\W" + newName();
        m_allowed = m_root + L"\\Allowed";
        m_outside = m_root + L"\\Outside";
        m_folder = std::filesystem::temp_directory_path() / (L"rw" + newName());
        std::filesystem::create_directories(m_folder);
        m_audit = m_folder / L"a.log";
        ASSERT_TRUE(serversLeft()) << "a server of the writer's class stays running";
        Register(besideThisProgram(kServerProgram));
    }

    void TearDown() override {
        serversLeft();
        if (HasFailure()) {
            std::ifstream file(m_audit, std::ios::binary);
            std::cerr << "the audit log:\n" << file.rdbuf() << "\n";
        }
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_root.c_str());
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_root.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    void Register(const std::filesystem::path& program, std::vector<std::wstring> extra = {}) {
        std::vector<std::wstring> arguments{L"/RegServer", L"--allow",        L"HKLM\\" + m_allowed,
                                            L"--audit",    m_audit.wstring(), L"--idle-seconds",
                                            L"2"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ASSERT_EQ(run(program, arguments), 0u) << "registering " << program.string();
    }

    // The audit lines that name this test's keys.
    std::vector<std::string> AuditLines() const {
        std::ifstream file(m_audit, std::ios::binary);
        std::vector<std::string> lines;
        const std::string guid = Win::Utf8(m_root.substr(m_root.rfind(L'\\') + 1));
        for (std::string line; std::getline(file, line);) {
            if (line.find(guid) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    String Path(const std::wstring& key) const { return String(Win::FromWide(std::wstring_view(key))); }

    std::wstring m_root;
    std::wstring m_allowed;
    std::wstring m_outside;
    std::filesystem::path m_folder;
    std::filesystem::path m_audit;
};

TEST_F(RegistryWriterServerTest, ALimitedCallersWritesReachTheMachineKeysWithTheirAuditLines) {
    const Win::ComApartment apartment;
    const LimitedToken limited;
    {
        VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, Path(m_allowed), true);
        key.SetValue(String(u"Number"), std::uint32_t{0xC0FFEE});
        EXPECT_EQ(Host::LastRegistryWriterResult(), std::optional<std::int32_t>(S_OK));
        key.SetValue(String(u"Text"), String(u"caf\u00e9"));
        Halden::Qm::System::StringArray list;
        list.AddString(String(u"one"));
        list.AddString(String(u"two"));
        key.SetValue(String(u"List"), list);
        const unsigned char raw[] = {0, 1, 0xFE, 0xFF};
        key.SetValue(String(u"Bytes"), Halden::Qm::System::Byte(raw, sizeof raw));
        EXPECT_EQ(Host::LastRegistryWriterResult(), std::optional<std::int32_t>(S_OK));
    }

    const auto number = machineValue(m_allowed, L"Number");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->type, DWORD{REG_DWORD});
    EXPECT_EQ(number->data, (std::vector<BYTE>{0xEE, 0xFF, 0xC0, 0x00}));
    const auto text = machineValue(m_allowed, L"Text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type, DWORD{REG_SZ});
    EXPECT_EQ(text->data, bytesOf(std::u16string_view(u"caf\u00e9", 5)));
    const auto list = machineValue(m_allowed, L"List");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->type, DWORD{REG_MULTI_SZ});
    EXPECT_EQ(list->data, bytesOf(std::u16string_view(u"one\0two\0\0", 9)));
    const auto bytes = machineValue(m_allowed, L"Bytes");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->type, DWORD{REG_BINARY});
    EXPECT_EQ(bytes->data, (std::vector<BYTE>{0, 1, 0xFE, 0xFF}));

    const auto lines = AuditLines();
    ASSERT_EQ(lines.size(), 4u);
    const char* const names[] = {"Number", "Text", "List", "Bytes"};
    for (std::size_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(lines[index]);
        EXPECT_NE(lines[index].find(" sid=S-1-5-"), std::string::npos);
        EXPECT_NE(lines[index].find(" name=\""), std::string::npos);
        EXPECT_NE(lines[index].find(" op=SetLocalMachineValue root=HKLM "), std::string::npos);
        EXPECT_NE(lines[index].find(std::string("value=\"") + names[index] +
                                    "\" outcome=accepted hresult=0x00000000"),
                  std::string::npos);
    }
}

TEST_F(RegistryWriterServerTest, AKeyOutsideTheAllowedOnesIsRefusedAndAudited) {
    const Win::ComApartment apartment;
    const LimitedToken limited;
    {
        VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, Path(m_outside), true);
        key.SetValue(String(u"Number"), std::uint32_t{7});
        EXPECT_EQ(Host::LastRegistryWriterResult(), std::optional<std::int32_t>(E_ACCESSDENIED));
        // The key reports the refusal as a skipped write: reads still work.
        std::uint32_t read = 0;
        EXPECT_FALSE(key.GetValue(String(u"Number"), read));
    }
    EXPECT_FALSE(machineValue(m_outside, L"Number"));
    const auto lines = AuditLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("outcome=refused hresult=0x80070005 reason=\"the key is outside"),
              std::string::npos)
        << lines[0];
}

// Calls the server's interface with arguments the library never sends.
class RawCall {
public:
    explicit RawCall(HRESULT expected = S_OK) {
        const auto activate = [&] {
            return ::CoCreateInstance(Win::CLSID_QmRsRegistryWriter, nullptr, CLSCTX_LOCAL_SERVER,
                                      Win::IID_IQmRsRegistryWriter, m_server.ReceiveVoid());
        };
        HRESULT activated = activate();
        // As the library does: the first activation after a server was
        // ended may find it still registered (ConnectComRegistryWriter).
        if (activated == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)) {
            activated = activate();
        }
        EXPECT_EQ(activated, expected);
    }
    Win::IQmRsRegistryWriter* operator->() const { return m_server.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_server); }

private:
    Win::ComPointer<Win::IQmRsRegistryWriter> m_server;
};

SAFEARRAY* arrayOf(VARTYPE type, LONG lowerBound, ULONG count, UINT dimensions = 1) {
    SAFEARRAYBOUND bounds[2] = {{count, lowerBound}, {count, lowerBound}};
    return ::SafeArrayCreate(type, dimensions, bounds);
}

// The state and process of the writer's service, or nothing when it is not
// installed.
std::optional<SERVICE_STATUS_PROCESS> serviceStatus() {
    const auto close = [](SC_HANDLE handle) {
        if (handle != nullptr) {
            ::CloseServiceHandle(handle);
        }
    };
    std::unique_ptr<SC_HANDLE__, decltype(close)> manager(
        ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT), close);
    if (!manager) {
        return std::nullopt;
    }
    std::unique_ptr<SC_HANDLE__, decltype(close)> service(
        ::OpenServiceW(manager.get(), L"HaldenStandardRegWriter", SERVICE_QUERY_STATUS), close);
    if (!service) {
        return std::nullopt;
    }
    SERVICE_STATUS_PROCESS status{};
    DWORD size = 0;
    if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &size)) {
        return std::nullopt;
    }
    return status;
}

TEST_F(RegistryWriterServerTest, InstalledAsAServiceTheServerIsStartedByTheServiceManagerAndRemovedWithIt) {
    const Win::ComApartment apartment;
    Register(besideThisProgram(kServerProgram), {L"/Service"});
    {
        const LimitedToken limited;
        VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, Path(m_allowed), true);
        key.SetValue(String(u"ByService"), std::uint32_t{4});
        EXPECT_EQ(Host::LastRegistryWriterResult(), std::optional<std::int32_t>(S_OK));
        // COM started the server through the AppID's LocalService: the
        // service runs it while the key holds its object.
        const auto status = serviceStatus();
        ASSERT_TRUE(status) << "the service is not installed";
        EXPECT_EQ(status->dwCurrentState, DWORD{SERVICE_RUNNING});
        EXPECT_NE(status->dwProcessId, DWORD{0});
    }
    EXPECT_TRUE(machineValue(m_allowed, L"ByService"));
    EXPECT_EQ(AuditLines().size(), 1u);

    ASSERT_TRUE(serversLeft());
    const auto stopped = serviceStatus();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->dwCurrentState, DWORD{SERVICE_STOPPED}) << "the idle server did not report its stop";

    // Registered again without /Service, the AppID names no service: none stays.
    Register(besideThisProgram(kServerProgram));
    EXPECT_FALSE(serviceStatus()) << "the service of the earlier registration is still installed";
    Register(besideThisProgram(kServerProgram), {L"/Service"});
    EXPECT_EQ(run(besideThisProgram(kServerProgram), {L"/UnregServer"}), 0u);
    EXPECT_FALSE(serviceStatus()) << "the service is still installed";
    RawCall none(REGDB_E_CLASSNOTREG);
}

TEST_F(RegistryWriterServerTest, OneUserHoldsAtMostSixteenWriterObjectsAndIsToldTheServerIsBusy) {
    const Win::ComApartment apartment;
    std::vector<std::unique_ptr<RawCall>> held;
    for (int index = 0; index < 16; ++index) {
        held.push_back(std::make_unique<RawCall>());
    }
    RawCall refused(HRESULT_FROM_WIN32(ERROR_BUSY));
    EXPECT_FALSE(refused);
    // A place given back is a place to take again.
    held.pop_back();
    RawCall again;
    EXPECT_TRUE(again);

    std::ifstream file(m_audit, std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    EXPECT_NE(all.str().find("outcome=busy hresult=0x800700AA"), std::string::npos) << all.str();
}

TEST_F(RegistryWriterServerTest, BadArgumentsOverComAreInvalidWithAnAuditLineAndTheServerGoesOn) {
    const Win::ComApartment apartment;
    RawCall server;
    ASSERT_TRUE(server);
    const Win::UniqueBstr key{std::wstring_view(m_allowed)};
    const Win::UniqueBstr name(L"Bad");
    const Win::UniqueBstr huge(std::wstring(300'000, L'k'));

    struct Case {
        const char* what;
        std::function<HRESULT()> call;
    };
    const std::vector<Case> cases = {
        {"a null key path", [&] { return server->CreateLocalMachineKey(nullptr); }},
        {"a null value name",
         [&] {
             Win::UniqueVariant value;
             value.Get().vt = VT_UI4;
             value.Get().ulVal = 1;
             return server->SetLocalMachineValue(key.Get(), nullptr, value.Get());
         }},
        {"a VARIANT of another type",
         [&] {
             Win::UniqueVariant value;
             value.Get().vt = VT_R8;
             value.Get().dblVal = 1.5;
             return server->SetLocalMachineValue(key.Get(), name.Get(), value.Get());
         }},
        {"an array of other elements",
         [&] {
             Win::UniqueVariant value;
             value.Get().vt = VT_ARRAY | VT_I4;
             value.Get().parray = arrayOf(VT_I4, 0, 2);
             return server->SetLocalMachineValue(key.Get(), name.Get(), value.Get());
         }},
        {"an array of two dimensions",
         [&] {
             Win::UniqueVariant value;
             value.Get().vt = VT_ARRAY | VT_UI1;
             value.Get().parray = arrayOf(VT_UI1, 0, 2, 2);
             return server->SetLocalMachineValue(key.Get(), name.Get(), value.Get());
         }},
        {"an array with lower bound 1",
         [&] {
             Win::UniqueVariant value;
             value.Get().vt = VT_ARRAY | VT_UI1;
             value.Get().parray = arrayOf(VT_UI1, 1, 2);
             return server->SetLocalMachineValue(key.Get(), name.Get(), value.Get());
         }},
        {"a huge key path", [&] { return server->CreateLocalMachineKey(huge.Get()); }},
        {"a huge value name",
         [&] {
             Win::UniqueVariant value;
             value.Get().vt = VT_UI4;
             return server->SetLocalMachineValue(key.Get(), huge.Get(), value.Get());
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        EXPECT_EQ(testCase.call(), E_INVALIDARG);
    }
    EXPECT_EQ(server->ReservedSlot4(), E_NOTIMPL);

    // The same server still serves a good call.
    Win::UniqueVariant good;
    good.Get().vt = VT_UI4;
    good.Get().ulVal = 5;
    EXPECT_EQ(server->SetLocalMachineValue(key.Get(), name.Get(), good.Get()), S_OK);
    EXPECT_TRUE(machineValue(m_allowed, L"Bad"));

    std::ifstream file(m_audit, std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    std::size_t invalid = 0;
    for (std::string line; std::getline(all, line);) {
        invalid += line.find("outcome=invalid hresult=0x80070057") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(invalid, cases.size());
}

// A process with a limited token writes "Hold" under the key its argument
// names, and once that call has come back another value with a new key.
// Exit status 0: the held write was skipped with a failure, 1: it succeeded,
// 2: the writer gave no result.
//
// The second write is what makes a new server start for a process started
// after it under Wine 8: a server that was ended stays registered with COM
// until an activation finds it gone, and every process running then answers
// each activation of the class 0x800706BA for the rest of its life; a process
// started afterwards starts a new server. On Windows the second write starts
// one itself.
int writeHeld(const Halden::Qm::Testing::WorkerArguments& arguments) {
    const Win::ComApartment apartment;
    const LimitedToken limited;
    std::optional<std::int32_t> held;
    {
        VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, String::FromUtf8(arguments.at(0)), true);
        key.SetValue(String(u"Hold"), std::uint32_t{1}); // never throws: a write that fails is skipped
        held = Host::LastRegistryWriterResult();
    }
    {
        VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, String::FromUtf8(arguments.at(0)), true);
        key.SetValue(String(u"Again"), std::uint32_t{2});
        const auto again = Host::LastRegistryWriterResult();
        std::fprintf(stderr, "the write after it answered 0x%08lX\n",
                     static_cast<unsigned long>(again.value_or(0)));
    }
    if (!held) {
        return 2;
    }
    std::fprintf(stderr, "the held write answered 0x%08lX\n", static_cast<unsigned long>(*held));
    return FAILED(*held) ? 0 : 1;
}
const Halden::Qm::Testing::Worker kWriteHeld("write-held", writeHeld);

// A process with a limited token writes "After" under the key its argument
// names. Exit status 0 when the writer wrote it.
int writeAfter(const Halden::Qm::Testing::WorkerArguments& arguments) {
    const Win::ComApartment apartment;
    const LimitedToken limited;
    VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, String::FromUtf8(arguments.at(0)), true);
    key.SetValue(String(u"After"), std::uint32_t{3});
    const auto result = Host::LastRegistryWriterResult();
    std::fprintf(stderr, "the next write answered 0x%08lX\n", static_cast<unsigned long>(result.value_or(0)));
    return result == std::optional<std::int32_t>(S_OK) ? 0 : 1;
}
const Halden::Qm::Testing::Worker kWriteAfter("write-after", writeAfter);

TEST_F(RegistryWriterServerTest, AServerEndedInTheMiddleOfACallSkipsTheWriteAndTheNextWriteStartsAnother) {
    const std::wstring event = L"Local\\rw" + newName();
    const Win::UniqueHandle reached(::CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
    ASSERT_TRUE(reached);
    Register(besideThisProgram(kHoldingProgram), {L"--hold-event", event});

    Halden::Qm::Testing::WorkerProcess writer("write-held", {Win::Utf8(m_allowed)});
    const bool arrived = ::WaitForSingleObject(reached.Get(), 60'000) == WAIT_OBJECT_0;
    EXPECT_TRUE(arrived) << "the call never reached the server's audit line";
    EXPECT_EQ(endServers(), 1);
    EXPECT_EQ(writer.Wait(), 0) << "the write was not skipped with a failure";
    EXPECT_FALSE(machineValue(m_allowed, L"Hold"));

    // The next write starts a new server. Wine 8's COM service (rpcss.exe)
    // keeps the class object of a server ended in the middle of a call
    // registered, and answers every later activation with it (0x800706BA)
    // until it is started again; Windows' drops it. So under Wine the test
    // ends rpcss, which Wine starts again on the next activation: the tests
    // have a Wine prefix of their own (tests/WindowsWriterServer.cmake).
    if (Win::IsRunningUnderWine()) {
        endProcesses({L"rpcss.exe"});
    }
    Halden::Qm::Testing::WorkerProcess next("write-after", {Win::Utf8(m_allowed)});
    EXPECT_EQ(next.Wait(), 0) << "the next write did not reach a new server";
    EXPECT_TRUE(machineValue(m_allowed, L"After"));
}

// The library's view of a process whose token lacks the Administrators group
// and whose writer calls are given 300 ms while shortened, the environment's
// own limit otherwise (an activation starts a server, which takes Wine
// seconds on a busy machine).
class ShortWriterTimeout final : public Host::EnvironmentWrapper {
public:
    ShortWriterTimeout() : EnvironmentWrapper(Host::Environment::Current()), m_installed(*this) {}
    bool IsTokenElevated() override { return false; }
    std::chrono::milliseconds RegistryWriterTimeout() override {
        return m_short ? std::chrono::milliseconds(300) : Target().RegistryWriterTimeout();
    }
    void Shorten(bool shortened) { m_short = shortened; }

private:
    bool m_short = false;
    Host::ScopedEnvironment m_installed;
};

bool setEvent(const std::string& name) {
    const Win::UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, Win::WideFromUtf8(name).c_str()));
    return event && ::SetEvent(event.Get());
}

// A process with a limited token writes "Warm" under the key its first
// argument names, then, with a short writer timeout, "Hold" through the same
// key, which the holding server keeps. Once that write came back it signals
// the event its second argument names and waits for the one its third names
// (the test has ended the server by then) before writing "Again" with the
// same key, whose writer then activates a new server on a new carrier. Exit
// status 0: "Warm" and "Again" were written and "Hold" timed out; 1, 2 and 5
// tell which of them went otherwise.
int writeTimedOut(const Halden::Qm::Testing::WorkerArguments& arguments) {
    const Win::ComApartment apartment;
    ShortWriterTimeout environment;
    VistaSupportRegistryKey key(HKEY_LOCAL_MACHINE, String::FromUtf8(arguments.at(0)), true);
    key.SetValue(String(u"Warm"), std::uint32_t{1});
    const auto warm = Host::LastRegistryWriterResult();
    environment.Shorten(true);
    key.SetValue(String(u"Hold"), std::uint32_t{2}); // never throws: a write that fails is skipped
    const auto held = Host::LastRegistryWriterResult();
    std::fprintf(stderr, "the warm write answered 0x%08lX, the held one 0x%08lX\n",
                 static_cast<unsigned long>(warm.value_or(0)), static_cast<unsigned long>(held.value_or(0)));
    if (!setEvent(arguments.at(1))) {
        return 3;
    }
    const Win::UniqueHandle goOn(
        ::OpenEventW(SYNCHRONIZE, FALSE, Win::WideFromUtf8(arguments.at(2)).c_str()));
    if (!goOn || ::WaitForSingleObject(goOn.Get(), 120'000) != WAIT_OBJECT_0) {
        return 4;
    }
    environment.Shorten(false);
    key.SetValue(String(u"Again"), std::uint32_t{3});
    const auto again = Host::LastRegistryWriterResult();
    std::fprintf(stderr, "the write after the server was ended answered 0x%08lX\n",
                 static_cast<unsigned long>(again.value_or(0)));
    if (warm != std::optional<std::int32_t>(S_OK)) {
        return 1;
    }
    if (held != std::optional<std::int32_t>(RPC_E_TIMEOUT)) {
        return 2;
    }
    return again == std::optional<std::int32_t>(S_OK) ? 0 : 5;
}
const Halden::Qm::Testing::Worker kWriteTimedOut("write-timed-out", writeTimedOut);

TEST_F(RegistryWriterServerTest, AWriteTheServerHoldsTimesOutAndTheCallerGoesOnWhileTheServerStillHoldsIt) {
    const std::wstring reachedName = L"Local\\rw" + newName();
    const std::wstring returnedName = L"Local\\rw" + newName();
    const std::wstring goOnName = L"Local\\rw" + newName();
    const Win::UniqueHandle reached(::CreateEventW(nullptr, TRUE, FALSE, reachedName.c_str()));
    const Win::UniqueHandle returned(::CreateEventW(nullptr, TRUE, FALSE, returnedName.c_str()));
    const Win::UniqueHandle goOn(::CreateEventW(nullptr, TRUE, FALSE, goOnName.c_str()));
    ASSERT_TRUE(reached && returned && goOn);
    Register(besideThisProgram(kHoldingProgram), {L"--hold-event", reachedName});

    Halden::Qm::Testing::WorkerProcess writer(
        "write-timed-out", {Win::Utf8(m_allowed), Win::Utf8(returnedName), Win::Utf8(goOnName)});
    // Both, in either order: the call may time out before it reaches the
    // server's audit line, where it is held all the same.
    const HANDLE both[] = {reached.Get(), returned.Get()};
    const bool waited = ::WaitForMultipleObjects(2, both, TRUE, 120'000) == WAIT_OBJECT_0;
    EXPECT_TRUE(waited) << "the call never reached the server, or never came back while it was held";
    // The server still holds the call: nothing was written, by it or by the key.
    EXPECT_FALSE(machineValue(m_allowed, L"Hold"));
    EXPECT_TRUE(machineValue(m_allowed, L"Warm"));

    EXPECT_EQ(endServers(), 1);
    // As in the test above: Wine's COM service keeps the ended server's
    // class object until it is started again.
    if (Win::IsRunningUnderWine()) {
        endProcesses({L"rpcss.exe"});
    }
    ASSERT_TRUE(::SetEvent(goOn.Get()));
    EXPECT_EQ(writer.Wait(), 0) << "the held write did not time out, or the key's next write failed";
    EXPECT_FALSE(machineValue(m_allowed, L"Hold"));
    EXPECT_TRUE(machineValue(m_allowed, L"Again"));

    Halden::Qm::Testing::WorkerProcess next("write-after", {Win::Utf8(m_allowed)});
    EXPECT_EQ(next.Wait(), 0) << "the next write did not reach a new server";
    EXPECT_TRUE(machineValue(m_allowed, L"After"));
}

} // namespace
