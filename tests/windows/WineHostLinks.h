#pragma once

// Host symbolic links for tests under Wine. A Windows program cannot make one
// through Wine (CreateSymbolicLinkW reports success and makes nothing, and
// FSCTL_SET_REPARSE_POINT is not supported), but Wine starts a host program
// named by its Z: path, so the tests run ln and rm themselves.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace WineHostLinks {

// WINEPREFIX as the host set it: Wine passes the host's environment on.
inline std::optional<std::wstring> WinePrefix() {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", value, 1024);
    if (length == 0 || length >= 1024) {
        return std::nullopt;
    }
    return std::wstring(value, length);
}

// The host path of a Windows path, through Wine's own export.
inline std::optional<std::wstring> HostPathOf(const std::wstring& windowsPath) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        return std::nullopt;
    }
    char* name = unixName(windowsPath.c_str());
    if (name == nullptr) {
        return std::nullopt;
    }
    std::wstring wide;
    for (const char* at = name; *at != '\0'; ++at) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*at)); // the tests' paths are ASCII
    }
    HeapFree(GetProcessHeap(), 0, name);
    return wide;
}

// Starts a host program; Wine gives no handle to it, so callers wait for
// its effect.
inline bool RunHost(const std::wstring& commandLine) {
    std::wstring command = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
    }
    if (process.hThread != nullptr) {
        CloseHandle(process.hThread);
    }
    return true;
}

// Waits until done() holds; false when it still does not after a generous
// while (a host program that failed).
inline bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// ln -s target link (host paths); false when ln could not be started.
inline bool StartLink(const std::wstring& target, const std::wstring& link) {
    return RunHost(L"Z:\\bin\\ln -s " + Quoted(target) + L" " + Quoted(link));
}

// rm -rf of a host path (links are removed, not followed).
inline bool StartRemove(const std::wstring& hostPath) {
    return RunHost(L"Z:\\bin\\rm -rf " + Quoted(hostPath));
}

} // namespace WineHostLinks
