#include "support/CommandCopy.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "host/windows/WideText.h"
#include "support/windows/RunningProgram.h"

namespace Halden::Qm::Testing {

namespace fs = std::filesystem;
using System::Host::Windows::Utf8;

namespace {

// The build puts standard.exe and Standard.dll beside the test program.
fs::path buildFolder() { return RunningProgram().parent_path(); }

} // namespace

CommandCopy CopyCommand(const fs::path& folder) {
    fs::copy_file(buildFolder() / "standard.exe", folder / "standard.exe");
    // A program's DLLs are looked for beside it, in the system's folders,
    // then along PATH.
    std::wstring path = buildFolder().wstring();
    if (const wchar_t* current = _wgetenv(L"PATH")) {
        path += L";" + std::wstring(current);
    }
    return {Utf8((folder / "standard.exe").wstring()), {{"PATH", Utf8(path)}}};
}

CommandCopy CopyCommandAndLibrary(const fs::path& folder) {
    fs::copy_file(buildFolder() / "standard.exe", folder / "standard.exe");
    fs::copy_file(buildFolder() / "Standard.dll", folder / "Standard.dll");
    // The GCC runtime the two share, as an installation has it beside them.
    const std::string_view runtime = STANDARD_RUNTIME_DLLS;
    for (std::size_t start = 0; start <= runtime.size();) {
        const std::size_t end = std::min(runtime.find('|', start), runtime.size());
        const std::string_view name = runtime.substr(start, end - start);
        fs::copy_file(buildFolder() / name, folder / name);
        start = end + 1;
    }
    return {Utf8((folder / "standard.exe").wstring()), {}};
}

} // namespace Halden::Qm::Testing
