/*
 * Describes library exceptions for error output and ends a command with a failure. The exception's
 * class is found by trying dynamic_cast against a fixed list of classes in order, and
 * DescribeFailure joins that class name with the message, the error code and the context. FailWith
 * prints to standard error and throws CLI11's RuntimeError carrying exit status 1.
 */
#include "LibraryFailure.h"

#include <iostream>

#include <CLI/CLI.hpp>

namespace Halden::Qm::Standard::Cli {

namespace {

// True when the error's dynamic type is Class or is derived from it.
template <typename Class> bool is(const System::Exception& error) {
    return dynamic_cast<const Class*>(&error) != nullptr;
}

} // namespace

// An error that matches several of the listed classes gets the first name that matches; anything
// not in the list is named "System::Exception".
const char* ExceptionClassName(const System::Exception& error) {
    // Most derived first.
    if (is<System::IO::FileNotFoundException>(error)) {
        return "System::IO::FileNotFoundException";
    }
    if (is<System::IO::IOException>(error)) {
        return "System::IO::IOException";
    }
    if (is<System::ArgumentException>(error)) {
        return "System::ArgumentException";
    }
    if (is<System::UnauthorizedAccessException>(error)) {
        return "System::UnauthorizedAccessException";
    }
    if (is<System::ObjectDisposedException>(error)) {
        return "System::ObjectDisposedException";
    }
    if (is<System::FormatException>(error)) {
        return "System::FormatException";
    }
    if (is<System::Security::SecurityException>(error)) {
        return "System::Security::SecurityException";
    }
    if (is<System::SystemException>(error)) {
        return "System::SystemException";
    }
    return "System::Exception";
}

// Example: what "open" with an empty message and code 5 gives "open failed
// (System::IO::IOException, code 5, context 0)" for an IOException whose context is 0.
std::string DescribeFailure(const std::string& what, const System::Exception& error) {
    const std::string message = error.GetMessageW().ToUtf8();
    return what + (message.empty() ? " failed" : ": " + message) + " (" + ExceptionClassName(error) +
           ", code " + std::to_string(error.GetCode()) + ", context " + std::to_string(error.GetContext()) +
           ")";
}

// The exception is caught by CLI11's app handling, which turns it into exit status 1.
void FailWith(const std::string& message) {
    std::cerr << "standard: " << message << "\n";
    throw CLI::RuntimeError(1);
}

} // namespace Halden::Qm::Standard::Cli
