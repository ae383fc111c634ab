#pragma once

#include <map>
#include <string>
#include <vector>

namespace Halden::Qm::Testing {

// The environment changes that make a started command's user English or
// Japanese (on Linux its locale; a Wine child keeps its parent's, see
// kStartedProgramsIgnoreTheLocaleGiven).
inline const std::map<std::string, std::string> kEnglishUser{
    {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LC_TIME", ""}, {"LANG", "C.UTF-8"}};
inline const std::map<std::string, std::string> kJapaneseUser{
    {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LC_TIME", ""}, {"LANG", "ja_JP.UTF-8"}};

// A command's arguments as a failure message shows them: each quoted.
inline std::string ShownArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        text += "'" + argument + "' ";
    }
    return text;
}

} // namespace Halden::Qm::Testing
