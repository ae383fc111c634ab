#include <windows.h>

#include "support/Subprocess.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/windows/Handles.h"
#include "support/windows/CommandLine.h"
#include "support/windows/RunningProgram.h"

namespace Halden::Qm::Testing {

namespace {

using System::Host::Windows::UniqueFile;
using System::Host::Windows::UniqueHandle;

std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

// A test's text as UTF-16; ill-formed UTF-8 is refused, never replaced: the
// child would see another argument than the test meant.
std::wstring wide(const std::string& text, const std::string& what) {
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) {
        throw std::invalid_argument(what + " is not well-formed UTF-8: a Windows command line is UTF-16");
    }
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(),
                        size);
    return out;
}

// A bare file name is a program beside the running one (the build puts the
// test programs and the command in one folder); any other path is used as it is.
std::filesystem::path programPath(const std::string& program) {
    const std::filesystem::path path(wide(program, "the program's name"));
    if (path.has_parent_path() || path.has_root_name()) {
        return path;
    }
    return RunningProgram().parent_path() / path;
}

// The name of an environment entry: up to its first '=' after the first
// character (the per-drive folders are named "=C:").
std::wstring_view nameOf(std::wstring_view entry) {
    const auto equals = entry.find(L'=', 1);
    return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

bool sameName(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

struct FreeEnvironment {
    void operator()(wchar_t* block) const noexcept { FreeEnvironmentStringsW(block); }
};

// The current environment with setEnv's changes, as the block CreateProcessW
// takes: "NAME=VALUE\0" entries sorted by name without regard to case, then
// one more '\0'. Names are compared without regard to case, as Windows does.
std::wstring environmentBlock(const std::map<std::string, std::string>& setEnv) {
    std::vector<std::pair<std::wstring, std::wstring>> changes;
    for (const auto& [name, value] : setEnv) {
        changes.emplace_back(wide(name, "the variable name '" + name + "'"),
                             wide(value, "the value of " + name));
    }
    std::vector<std::wstring> entries;
    const std::unique_ptr<wchar_t, FreeEnvironment> current(GetEnvironmentStringsW());
    if (!current) {
        throw failure("GetEnvironmentStringsW failed");
    }
    for (const wchar_t* entry = current.get(); *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring_view name = nameOf(entry);
        if (std::none_of(changes.begin(), changes.end(),
                         [&](const auto& change) { return sameName(change.first, name); })) {
            entries.emplace_back(entry);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            entries.push_back(name + L"=" + value);
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const auto left = nameOf(a);
        const auto right = nameOf(b);
        return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                    static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// A pipe whose write end the child inherits; the read end stays the test's.
struct Pipe {
    UniqueHandle read;
    UniqueHandle write;

    Pipe() {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
            throw failure("CreatePipe failed");
        }
        read.reset(readEnd);
        write.reset(writeEnd);
        if (!SetHandleInformation(read.Get(), HANDLE_FLAG_INHERIT, 0)) {
            throw failure("SetHandleInformation failed");
        }
    }
};

// Everything the pipe gives until the child's end closes.
void drain(HANDLE pipe, std::string& sink) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        sink.append(buffer, got);
    }
}

// The text as a text-mode reader sees it: the C runtime writes each line end
// of a text-mode stream as CR LF, read back as LF. A lone CR stays.
std::string text(const std::string& written) {
    std::string read;
    read.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != '\r' || i + 1 == written.size() || written[i + 1] != '\n') {
            read += written[i];
        }
    }
    return read;
}

struct DeleteAttributes {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const noexcept { DeleteProcThreadAttributeList(list); }
};

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& setEnv) {
    const std::filesystem::path path = programPath(program);
    std::wstring line;
    AppendQuoted(line, path.wstring());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        AppendQuoted(line, wide(arguments[i], "argument " + std::to_string(i + 1)));
    }
    line.erase(0, 1); // the space before the program's name
    std::wstring environment = environmentBlock(setEnv);

    Pipe out;
    Pipe err;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const UniqueFile nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                         OPEN_EXISTING, 0, nullptr));
    if (!nothing) {
        throw failure("cannot open NUL");
    }
    // Only these three handles pass to the child: a pipe end inherited by
    // another child would keep the pipe open after this one ends.
    std::array<HANDLE, 3> handles{nothing.Get(), out.write.Get(), err.write.Get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        throw failure("InitializeProcThreadAttributeList failed");
    }
    const std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, DeleteAttributes> attributes(
        list);
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   sizeof(HANDLE) * handles.size(), nullptr, nullptr)) {
        throw failure("UpdateProcThreadAttribute failed");
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nothing.Get();
    startup.StartupInfo.hStdOutput = out.write.Get();
    startup.StartupInfo.hStdError = err.write.Get();
    startup.lpAttributeList = list;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                        environment.data(), nullptr, &startup.StartupInfo, &started)) {
        throw failure("cannot start " + program + ": CreateProcessW failed");
    }
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    // The child holds the write ends now; the pipes end when it does.
    out.write.reset();
    err.write.reset();

    // Both pipes read at once: a child blocked on a full one never waits for
    // the other to be read.
    std::string written;
    std::string errors;
    std::thread errorReader([&] { drain(err.read.Get(), errors); });
    drain(out.read.Get(), written);
    errorReader.join();
    ProcessResult result;
    result.out = text(written);
    result.err = text(errors);
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.Get(), &code)) {
        throw failure("GetExitCodeProcess failed");
    }
    result.exitCode = static_cast<int>(code);
    return result;
}

} // namespace Halden::Qm::Testing
