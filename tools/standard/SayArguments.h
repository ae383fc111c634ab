#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Standard/TranslatorTypes.h"
#include "System/DateTime.h"
#include "System/String.h"

namespace Halden::Qm::Standard::Cli {

// How a translator operation's argument is written on the command line.
enum class ArgumentKind {
    Int32,    // decimal (optional '-'), or 0x and up to 8 hexadecimal digits (the bits as they stand)
    Int64,    // decimal (optional '-'), or 0x and up to 16 hexadecimal digits
    UInt64,   // decimal, or 0x and up to 16 hexadecimal digits
    Bool,     // true or false
    Text,     // as given
    DateTime, // YYYY-MM-DDTHH:MM, a date that exists
    Channel,  // three arguments: name (text), kind and number (Int32)
};

struct Parameter {
    const char* name;
    ArgumentKind kind;
};

using ArgumentValue = std::variant<std::int32_t, std::int64_t, std::uint64_t, bool, System::String,
                                   System::DateTime, ChannelInfo>;

// The parameters' names as the command line takes them ("YEAR MONTH ..."; a
// channel is NAME_NAME NAME_KIND NAME_NUMBER).
std::vector<std::string> ArgumentNames(const std::vector<Parameter>& parameters);

// The arguments read by the parameters' kinds, one value a parameter. A wrong
// count or a malformed argument throws CLI::ValidationError naming it (exit
// status 2).
std::vector<ArgumentValue> ParseArguments(const std::string& operation,
                                          const std::vector<Parameter>& parameters,
                                          const std::vector<std::string>& arguments);

} // namespace Halden::Qm::Standard::Cli
