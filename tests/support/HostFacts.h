#pragma once

#include "Standard/IStandardUtility.h"
#include "TestEnvironment.h"

namespace Halden::Qm::Testing {

// The library's own answers for the host facts a test pins in machine.toml.
// On Linux they are the pins; on Windows (kPinsSetHostFacts false) they are the
// system's, and a test that needs another answer cannot run there.
struct HostFacts {
    static bool IsAdministratorAccount() { return Ask(&Standard::IStandardUtility::IsAdministratorAccount); }
    static bool IsTokenElevated() { return Ask(&Standard::IStandardUtility::IsRunningAsAdministrator); }

    // Whether a test that pinned wanted may go on: always where pins set the
    // facts, on Windows only when the system's answer is wanted.
    static bool Agree(bool answer, bool wanted) { return kPinsSetHostFacts || answer == wanted; }

private:
    static bool Ask(bool (Standard::IStandardUtility::*question)()) {
        Standard::IStandardUtility* utility = Standard::CreateStandardUtility();
        const bool answer = (utility->*question)();
        Standard::DestroyStandardUtility(utility);
        return answer;
    }
};

} // namespace Halden::Qm::Testing
