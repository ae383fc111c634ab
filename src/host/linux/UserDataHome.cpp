/*
 * Finds the effective user's data folder from XDG_DATA_HOME, HOME or the account entry, taking
 * only absolute paths. OwnDataHome resolves the nearest existing folder of it and returns it, with
 * the missing tail put back on, only when the user owns it and CheckTrustedFolderPath does not
 * throw.
 */
#include "host/linux/UserDataHome.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "host/HostError.h"
#include "host/linux/TrustedPath.h"

namespace Halden::Qm::System::Host {

namespace {

std::filesystem::path absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value != '/') {
        return {};
    }
    return value;
}

std::filesystem::path accountHome() {
    // A fixed 16384-byte buffer; an entry that does not fit makes the call fail, which gives an
    // empty path with no retry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

} // namespace

std::optional<std::filesystem::path> DataHome() {
    if (auto dataHome = absoluteEnv("XDG_DATA_HOME"); !dataHome.empty()) {
        return dataHome;
    }
    std::filesystem::path home = absoluteEnv("HOME");
    if (home.empty()) {
        home = accountHome();
    }
    if (home.empty()) {
        return std::nullopt;
    }
    return home / ".local" / "share";
}

std::optional<std::filesystem::path> OwnDataHome() {
    const auto dataHome = DataHome();
    if (!dataHome) {
        return std::nullopt;
    }
    const std::filesystem::path wanted = dataHome->lexically_normal();
    std::filesystem::path existing = wanted;
    std::error_code error;
    // Drops the last component until one exists; has_relative_path is false at /, which ends the
    // loop. With only /home/u present, /home/u/.local/share stops at /home/u.
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path()) {
        existing = existing.parent_path();
    }
    const std::filesystem::path resolved = std::filesystem::canonical(existing, error);
    struct stat info {};
    if (error || ::stat(resolved.c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    try {
        CheckTrustedFolderPath(resolved, "the data folder");
    } catch (const HostError&) {
        return std::nullopt;
    }
    const std::filesystem::path rest = wanted.lexically_relative(existing);
    // rest is the part not yet made, e.g. .local/share, put under the resolved folder; "." or
    // empty means the whole path already exists.
    return (rest.empty() || rest == ".") ? resolved : resolved / rest;
}

} // namespace Halden::Qm::System::Host
