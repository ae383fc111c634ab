#pragma once

namespace Halden::Qm::Standard {

// Where a registry key class reads and writes a value. The numbering is shared
// by both key classes; each uses the ones that apply to it.
enum LocationType : int {
    LocationNone = -1,        // a root the class does not serve: nothing is read or written
    LocationCurrentUser = 0,  // the current-user key, under the value's own name
    LocationLocalMachine = 1, // the machine key, under the value's own name
    LocationLimitedUser = 2,  // the current-user key, under the shadow name of the value
    LocationClassesRoot = 3,  // the classes-root key, under the value's own name
};

} // namespace Halden::Qm::Standard
