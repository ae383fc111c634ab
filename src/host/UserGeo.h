#pragma once

#include <optional>
#include <string>

namespace Halden::Qm::System::Host {

// The user's Windows location as Windows keeps it: the value "Nation" of
// HKEY_CURRENT_USER\Control Panel\International\Geo, the decimal number of a
// location (host/NationTable.h).
//
// A value that is set always wins, whatever it holds: its data is read as
// Windows reads it into a 512-byte buffer, as UTF-16 text up to the first NUL,
// whatever its type (a number's four bytes are no location). Data over 512
// bytes cannot be read (HostError InvalidArgument). Where the user has no such
// value, the answer is the one Windows setup leaves: the location of the
// territory of the user's locale (ja_JP gives "122", en_US "244"); nothing when
// the locale has no territory or its territory no location.
//
// The user's hive that cannot be read throws its HostError.
std::optional<std::u16string> UserGeoNation();

} // namespace Halden::Qm::System::Host
