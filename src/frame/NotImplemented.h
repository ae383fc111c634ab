#pragma once

#include "System/Exception.h"

namespace Halden::Qm::Standard {

// Operations whose subsystem is not built yet report it with this.
[[noreturn]] inline void throwNotImplemented() {
    throw System::SystemException(System::String(u"not implemented"), 0, 0);
}

} // namespace Halden::Qm::Standard
