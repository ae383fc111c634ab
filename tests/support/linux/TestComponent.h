#pragma once

// The in-process test component (tests/support/component) on Linux: a shared
// object the Linux backend loads itself. Chosen by the include path
// (tests/support/linux).
#include <cstdlib>

namespace Halden::Qm::Testing {

// The module to register under a class's InprocServer32, or null where none is
// built (with why in kNoTestComponent).
inline constexpr const char* kTestComponentModule = TEST_COMPONENT_MODULE;
inline constexpr const char* kNoTestComponent = "";

// What the component's query answers ("0" S_OK, "1" S_FALSE, else E_FAIL),
// read from the process's environment; null removes it.
inline void SetTestComponentAnswer(const char* answer) {
    if (answer == nullptr) {
        unsetenv("STANDARD_TEST_COMPONENT_ANSWER");
    } else {
        setenv("STANDARD_TEST_COMPONENT_ANSWER", answer, 1);
    }
}

} // namespace Halden::Qm::Testing
