#pragma once

#include <string>
#include <string_view>

namespace Halden::Qm::System::Host {

// The user default locale named by the values of LC_ALL, LC_TIME and LANG
// (null when a variable is not set): the first one set and not empty, without
// its encoding and modifier ("ja_JP.UTF-8@x" gives "ja_JP"). C, POSIX, none at
// all, or a value that no locale name looks like give "en_US".
std::string LocaleNameFromVariables(const char* lcAll, const char* lcTime, const char* lang);

// The same for the process's environment, read at each call.
std::string UserDefaultLocaleName();

// A locale name as a caller gives it ("ja_JP.UTF-8", "de-DE", "C"), in the form
// LocaleNameFromVariables returns.
std::string NormalizeLocaleName(std::string_view name);

} // namespace Halden::Qm::System::Host
