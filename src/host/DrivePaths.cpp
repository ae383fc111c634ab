/*
 * Resolves a path the base library is given: one starting with '/' is normalised lexically here,
 * and any other form goes to the current environment's drive service.
 */
#include "host/DrivePaths.h"

#include <string>
#include <vector>

#include "System/String.h"
#include "host/DriveService.h"
#include "host/Environment.h"

namespace Halden::Qm::System::Host {

namespace {

// "/a/./b/../c" as "/a/c"; ".." at the top stays at "/".
std::optional<std::filesystem::path> hostPath(std::u16string_view path) {
    // POSIX calls would stop reading a name at NUL, so such a path resolves to nothing.
    if (path.find(u'\0') != std::u16string_view::npos) {
        return std::nullopt;
    }
    std::filesystem::path result = "/";
    std::vector<std::string> names;
    // Starting past the leading slash; empty names from doubled or trailing slashes are dropped.
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos) {
            end = path.size();
        }
        const auto name = path.substr(start, end - start);
        // Example: "/a/../../b" pops a, ignores the second ".." because the stack is empty, and
        // gives "/b".
        if (name == u"..") {
            if (!names.empty()) {
                names.pop_back();
            }
        } else if (!name.empty() && name != u".") {
            names.push_back(String(name).ToUtf8());
        }
        start = end + 1;
    }
    for (const auto& name : names) {
        result /= name;
    }
    return result;
}

} // namespace

std::optional<std::filesystem::path> ResolvePath(std::u16string_view path) {
    if (!path.empty() && path.front() == u'/') {
        return hostPath(path);
    }
    return Environment::Current().Drives().ResolvePath(path);
}

} // namespace Halden::Qm::System::Host
