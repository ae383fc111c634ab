#pragma once

#include <string>

#include "System/Exception.h"

namespace Halden::Qm::Standard::Cli {

// The exception's class as the library names it ("System::IO::IOException").
const char* ExceptionClassName(const System::Exception& error);

// "<what>: <message> (<class>, code C, context X)", or without a message
// "<what> failed (<class>, code C, context X)".
std::string DescribeFailure(const std::string& what, const System::Exception& error);

// Says "standard: <message>" on standard error and ends the command with
// exit status 1.
[[noreturn]] void FailWith(const std::string& message);

} // namespace Halden::Qm::Standard::Cli
