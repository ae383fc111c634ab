#include "host/ModulePath.h"

#include <windows.h>

#include <string>

namespace Halden::Qm::System::Host {

namespace {

// Longest path the loader can report (\\?\ form included).
constexpr DWORD kMaximumPathLength = 32768;

} // namespace

std::filesystem::path OwnModuleFile() {
    // The module holding this function: the library's DLL, or the program it
    // is linked into statically. Its reference count is not changed.
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&OwnModuleFile), &module)) {
        return {};
    }
    // A result that fills the buffer may be cut short (before Vista without
    // an error and without a terminator): grow and ask again.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(name.size());
        const DWORD length = ::GetModuleFileNameW(module, name.data(), size);
        if (length == 0) {
            return {};
        }
        if (length < size) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        if (size >= kMaximumPathLength) {
            return {};
        }
        name.resize(static_cast<std::size_t>(size) * 2);
    }
}

} // namespace Halden::Qm::System::Host
