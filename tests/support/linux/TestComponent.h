#pragma once

// The in-process test component (tests/support/component) on Linux: a shared
// object the Linux backend loads itself. Chosen by the include path
// (tests/support/linux).
#include <cstdlib>
#include <string>
#include <string_view>

#include "System/String.h"
#include "host/RegistryHive.h"

namespace Halden::Qm::Testing {

// The test component registered as class clsid under the test prefix's
// classes, where the Linux backend looks for it; the prefix goes with the
// test, so nothing is removed.
class RegisteredTestComponent {
public:
    explicit RegisteredTestComponent(std::u16string_view clsid) {
        System::Host::RegistryHive::OpenMachine(true)->SetValue(
            u"Software\\Classes\\CLSID\\" + std::u16string(clsid) + u"\\InprocServer32", u"",
            System::String::FromUtf8(TEST_COMPONENT_MODULE).Str());
    }
    RegisteredTestComponent(const RegisteredTestComponent&) = delete;
    RegisteredTestComponent& operator=(const RegisteredTestComponent&) = delete;

    static void Remove(std::u16string_view) {}
};

// The Linux backend loads components in any thread: no apartment to enter.
class ComponentApartment {
public:
    ComponentApartment() {} // user-provided: a guard of this kind is never "unused"
    ComponentApartment(const ComponentApartment&) = delete;
    ComponentApartment& operator=(const ComponentApartment&) = delete;
};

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
