#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <climits>
#include <memory>

#include "../ProgramArguments.h"

namespace Halden::Qm::Standard::Cli {

namespace {

// An unpaired surrogate becomes U+FFFD: the command refuses nothing it cannot see.
std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back(); // the terminator
    return out;
}

struct LocalFreeDeleter {
    void operator()(wchar_t** arguments) const noexcept { LocalFree(arguments); }
};

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) {
        return {argv, argv + argc}; // the narrow ones are all there is
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8(wide.get()[i]));
    }
    return arguments;
}

} // namespace Halden::Qm::Standard::Cli
