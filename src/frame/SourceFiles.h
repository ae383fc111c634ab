#pragma once

namespace Halden::Qm::Standard::Frame {

// The names under which the library's throwing source files register; an
// exception's file number is the rank of its name here (1, 2, 3).
inline constexpr const char16_t* kRecordErrorInfoImplFile = u".\\RecordErrorInfoImpl.cpp";
inline constexpr const char16_t* kStandardConfigurationFile = u".\\StandardConfiguration.cpp";
inline constexpr const char16_t* kStandardUtilityFile = u".\\StandardUtility.cpp";

} // namespace Halden::Qm::Standard::Frame
