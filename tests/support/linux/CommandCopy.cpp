#include "support/CommandCopy.h"

namespace Halden::Qm::Testing {

namespace fs = std::filesystem;

CommandCopy CopyCommand(const fs::path& folder) {
    fs::copy_file(STANDARD_COMMAND, folder / "standard");
    return {(folder / "standard").string(),
            {{"LD_LIBRARY_PATH", fs::path(STANDARD_LIBRARY).parent_path().string()}}};
}

CommandCopy CopyCommandAndLibrary(const fs::path& folder) {
    fs::copy_file(STANDARD_COMMAND, folder / "standard");
    // The file the soname's link leads to, under the soname the program asks for.
    fs::copy_file(fs::canonical(STANDARD_LIBRARY), folder / STANDARD_LIBRARY_SONAME);
    return {(folder / "standard").string(), {}};
}

} // namespace Halden::Qm::Testing
