#pragma once

#include "LibraryFailure.h"
#include "Standard/IStandardUtility.h"

namespace Halden::Qm::Standard::Cli {

// A utility object for the length of a command; without one (out of memory)
// the command ends with exit status 1.
class UtilityObject {
public:
    UtilityObject() : m_utility(CreateStandardUtility()) {
        if (m_utility == nullptr) {
            FailWith("out of memory");
        }
    }
    ~UtilityObject() { DestroyStandardUtility(m_utility); }
    UtilityObject(const UtilityObject&) = delete;
    UtilityObject& operator=(const UtilityObject&) = delete;
    IStandardUtility& operator*() const { return *m_utility; }
    IStandardUtility* operator->() const { return m_utility; }

private:
    IStandardUtility* m_utility;
};

} // namespace Halden::Qm::Standard::Cli
