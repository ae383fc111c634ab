#pragma once

#include <cstdint>

#include "System/String.h"

namespace Halden::Qm::Standard {

// Full file access, the mask the Users group must hold.
inline constexpr std::uint32_t kFileAllAccess = 0x1F01FF;
// The well-known SID type of the BUILTIN Users group.
inline constexpr std::uint32_t kWinBuiltinUsersSid = 27;

// The account name of a well-known SID type as the host resolves it; false
// when the host has no such account or its name is too long for the name
// buffer (256 characters with the terminator). Never throws.
bool getWellKnownAccountName(std::uint32_t sidType, System::String& name);

// Whether the entries of the path's access list that name the account
// (compared exactly) together hold full access. The walk stops at the first
// entry whose account has no name; the entry type is not looked at. False when
// the list cannot be read. Never throws.
bool hasFullControl(const System::String& path, const System::String& account);

// Grants the account full access to the path, inherited by files made in it
// later; false when it cannot. Never throws.
bool grantFullControl(const System::String& path, const System::String& account);

// GrantUsersFullControl: trims the path and grants the Users group full
// control unless it has it; a failed grant is silent, and anything thrown
// becomes IO::IOException "アクセス権限の変更に失敗しました".
void grantUsersFullControl(const System::String& path);

} // namespace Halden::Qm::Standard
