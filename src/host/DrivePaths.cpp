#include "host/DrivePaths.h"

#include <string>
#include <vector>

#include "System/String.h"
#include "host/Environment.h"

namespace Halden::Qm::System::Host {

namespace {

std::vector<std::string> normalisedSegments(std::u16string_view rest) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos) {
            end = rest.size();
        }
        const auto segment = rest.substr(start, end - start);
        if (segment == u"..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != u".") {
            segments.push_back(String(segment).ToUtf8());
        }
        start = end + 1;
    }
    return segments;
}

std::optional<std::filesystem::path> driveRoot(char16_t letter) {
    if (!((letter >= u'a' && letter <= u'z') || (letter >= u'A' && letter <= u'Z'))) {
        return std::nullopt;
    }
    const char lower = static_cast<char>(letter | 0x20);
    Environment& environment = Environment::Current();
    const std::filesystem::path prefix = environment.Prefix();
    const std::filesystem::path link = prefix / "dosdevices" / (std::string(1, lower) + ":");
    if (environment.Status(link, true).Exists()) {
        return link;
    }
    if (lower == 'c') {
        return prefix / "drive_c";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> ResolvePath(std::u16string_view path) {
    std::filesystem::path base;
    std::u16string_view rest;
    if (!path.empty() && path.front() == u'/') {
        base = "/";
        rest = path.substr(1);
    } else if (path.size() >= 2 && path[1] == u':') {
        auto root = driveRoot(path[0]);
        if (!root) {
            return std::nullopt;
        }
        base = *root;
        rest = path.substr(2);
    } else {
        return std::nullopt;
    }
    for (const auto& segment : normalisedSegments(rest)) {
        base /= segment;
    }
    return base;
}

} // namespace Halden::Qm::System::Host
