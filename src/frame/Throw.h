#pragma once

#include "System/Exception.h"

// Throws the exception made by the expression after placing a trap that records
// the source file and line, so the exception carries its throw position.
#define HALDEN_QM_THROW(fileName, ...)                                                                       \
    do {                                                                                                     \
        const ::Halden::Qm::System::Exception::_ExceptionTrap haldenQmTrap_(fileName, __LINE__);             \
        throw __VA_ARGS__;                                                                                   \
    } while (false)
