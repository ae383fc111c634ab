#include "host/Prefix.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "System/Exception.h"

namespace Halden::Qm::System::Host {

namespace {

std::filesystem::path nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path homeDirectory() {
    if (auto home = nonEmptyEnv("HOME"); !home.empty()) {
        return home;
    }
    const passwd* entry = getpwuid(geteuid());
    return (entry != nullptr && entry->pw_dir != nullptr) ? std::filesystem::path(entry->pw_dir)
                                                          : std::filesystem::path("/");
}

std::filesystem::path configuredPrefix() {
    if (auto prefix = nonEmptyEnv("STANDARD_PREFIX"); !prefix.empty()) {
        return prefix;
    }
    auto dataHome = nonEmptyEnv("XDG_DATA_HOME");
    if (dataHome.empty()) {
        dataHome = homeDirectory() / ".local" / "share";
    }
    return dataHome / "halden-standard";
}

} // namespace

std::filesystem::path Prefix() {
    // Read afresh on each call: the environment names the machine, and a test
    // points each case at a prefix of its own.
    std::filesystem::path prefix = std::filesystem::absolute(configuredPrefix());
    std::error_code error;
    std::filesystem::create_directories(prefix, error);
    if (error || !std::filesystem::is_directory(prefix)) {
        throw IO::IOException(String::FromUtf8("cannot create the prefix " + prefix.string() +
                                               (error ? ": " + error.message() : std::string())),
                              0, 0);
    }
    return prefix;
}

} // namespace Halden::Qm::System::Host
