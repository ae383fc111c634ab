// Feeds arbitrary UTF-16 text to the Windows path resolver's lexical part.
// Whatever the text, a path it takes names its drive's root or something
// inside it, never above: the names are plain (not empty, ".", ".." or holding
// a separator or NUL), joined below a root they stay below it, and the
// resolver's own Windows form of the result reads back as the same path. A
// path it refuses is simply refused; a crash or an exception is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/WindowsPath.h"

namespace Host = Halden::Qm::System::Host;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    try {
        const auto parsed = Host::ParseDrivePath(text);
        if (!parsed) {
            return 0;
        }
        require(parsed->letter >= u'A' && parsed->letter <= u'Z');
        for (const auto& name : parsed->names) {
            require(!name.empty() && name != "." && name != ".." && name.size() <= Host::kMaxNameBytes);
            require(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
        }
        const std::filesystem::path root = "/drive-root";
        const std::filesystem::path joined = (root / Host::RelativeHostPath(*parsed)).lexically_normal();
        const auto relative = joined.lexically_relative(root);
        require(!relative.empty() && *relative.begin() != "..");
        const std::u16string again = Host::WindowsText(*parsed);
        require(again.size() <= text.size());
        require(Host::ParseDrivePath(again) == parsed);
    } catch (...) {
        std::abort();
    }
    return 0;
}
