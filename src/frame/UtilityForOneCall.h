#pragma once

#include "Standard/IStandardUtility.h"

namespace Halden::Qm::Standard {

// A utility object for one call, given back however the call ends. Callers test
// it before use: creation may yield nothing.
class UtilityForOneCall {
public:
    UtilityForOneCall() : m_utility(CreateStandardUtility()) {}
    ~UtilityForOneCall() { DestroyStandardUtility(m_utility); }
    UtilityForOneCall(const UtilityForOneCall&) = delete;
    UtilityForOneCall& operator=(const UtilityForOneCall&) = delete;
    IStandardUtility* operator->() const noexcept { return m_utility; }
    explicit operator bool() const noexcept { return m_utility != nullptr; }

private:
    IStandardUtility* m_utility;
};

} // namespace Halden::Qm::Standard
