#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "System/Exception.h"
#include "host/HostError.h"

namespace Halden::Qm::System::Host {

// Where the library's API reaches the host, host failures become System
// exceptions: AccessDenied is UnauthorizedAccessException, InvalidArgument
// ArgumentException, every other kind IO::IOException, all with the host's
// message. Exceptions of the System family pass unchanged.
[[noreturn]] void ThrowAsSystemException(const HostError& error);

// Runs body and converts what it throws: a HostError as above, any other
// std::exception (out of memory included) to SystemException with its text.
template <typename Body> decltype(auto) WithSystemErrors(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const HostError& error) {
        ThrowAsSystemException(error);
    } catch (const std::bad_alloc&) {
        throw SystemException(String(u"out of memory"), 0, 0);
    } catch (const std::exception& error) {
        throw SystemException(String::FromUtf8(error.what()), 0, 0);
    }
}

} // namespace Halden::Qm::System::Host
