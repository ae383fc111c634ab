#pragma once

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Halden::Qm::Testing {

// The file of the running program (the test program, or a worker of it).
inline std::filesystem::path RunningProgram() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            throw std::runtime_error("GetModuleFileNameW failed (error " + std::to_string(GetLastError()) +
                                     ")");
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

} // namespace Halden::Qm::Testing
