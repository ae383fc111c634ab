/*
 * Base object whose default text form is the fixed name System.Object.
 */
#include "System/Object.h"

#include "System/String.h"

namespace Halden::Qm::System {

Object::~Object() = default;

String Object::ToString() const { return String(u"System.Object"); }

} // namespace Halden::Qm::System
