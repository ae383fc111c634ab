/*
 * Turns a locale name, given by a caller or read from the environment, into a bare locale name.
 * UserDefaultLocaleName scans environ once for LC_ALL, LC_TIME and LANG. LocaleNameFromVariables
 * takes the first of them that is set and not empty, in that order. NormalizeLocaleName strips the
 * encoding and modifier and replaces anything that does not look like a name with en_US.
 */
#include "host/linux/LocaleName.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace Halden::Qm::System::Host {

namespace {

constexpr const char* kFallback = "en_US";

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

std::string NormalizeLocaleName(std::string_view name) {
    // Cuts at the first '.' or '@': "ja_JP.UTF-8@x" gives "ja_JP". With neither present, find
    // gives npos and the whole name is kept. "C.UTF-8" becomes "C" and so falls back.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX" || name.size() > 64 ||
        !std::all_of(name.begin(), name.end(), isNameCharacter) || name.front() == '_' ||
        name.front() == '-') {
        return kFallback;
    }
    std::string result(name);
    // "de-DE" becomes "de_DE", so both spellings reach the same cache entry.
    std::replace(result.begin(), result.end(), '-', '_');
    return result;
}

std::string LocaleNameFromVariables(const char* lcAll, const char* lcTime, const char* lang) {
    // The order gives precedence. An empty variable is skipped, but a set, non-empty yet malformed
    // one gives en_US without the later ones being tried.
    for (const char* value : {lcAll, lcTime, lang}) {
        if (value != nullptr && *value != '\0') {
            return NormalizeLocaleName(value);
        }
    }
    return kFallback;
}

std::string UserDefaultLocaleName() {
    // One pass over the environment for the three variables: this runs at every
    // call of the locale service.
    const char* values[3] = {nullptr, nullptr, nullptr};
    static constexpr std::string_view kNames[3] = {"LC_ALL=", "LC_TIME=", "LANG="};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* text = *entry;
        // All three names start with 'L', so other entries are passed over without three
        // comparisons.
        if (text[0] != 'L') {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            // The '=' in each prefix keeps "LANGUAGE=" from matching "LANG". The null test keeps
            // the first entry when a name appears twice.
            if (values[i] == nullptr && std::strncmp(text, kNames[i].data(), kNames[i].size()) == 0) {
                values[i] = text + kNames[i].size();
            }
        }
    }
    return LocaleNameFromVariables(values[0], values[1], values[2]);
}

} // namespace Halden::Qm::System::Host
