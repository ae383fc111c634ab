#pragma once

#include "System/Export.h"

namespace Halden::Qm::System {

class String;

// Root of the base library's value classes.
class HALDEN_QM_EXPORT Object {
public:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
    Object(Object&&) noexcept = default;
    Object& operator=(Object&&) noexcept = default;
    virtual ~Object();

    virtual String ToString() const;
};

} // namespace Halden::Qm::System
