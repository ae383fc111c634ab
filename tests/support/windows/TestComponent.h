#pragma once

// The in-process test component on Windows: none is built. The component of
// tests/support/component is a shared object with the library's own entry
// point, which the Linux backend loads; on Windows COM activates a class, and
// a COM in-process server of the component would be needed. Chosen by the
// include path (tests/support/windows).
#include <cstdlib>

namespace Halden::Qm::Testing {

inline constexpr const char* kTestComponentModule = nullptr;
inline constexpr const char* kNoTestComponent =
    "no COM in-process server of the test component (tests/support/component) is built for Windows";

// What the component's query would answer; an empty value is none.
inline void SetTestComponentAnswer(const char* answer) {
    _putenv_s("STANDARD_TEST_COMPONENT_ANSWER", answer == nullptr ? "" : answer);
}

} // namespace Halden::Qm::Testing
