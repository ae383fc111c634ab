#pragma once

// The in-process test component on Windows: a COM in-process server
// (tests/support/component/windows), standard_test_component.dll beside the
// test program. Chosen by the include path (tests/support/windows).
#include <string>
#include <string_view>

namespace Halden::Qm::Testing {

// The test component registered as class clsid where COM looks for it, for
// as long as the object lives. COM under Wine reads the classes of the real
// registry, past a test's redirected roots, so a worker process (which has no
// test prefix) writes HKEY_LOCAL_MACHINE\Software\Classes, and removes the
// class again when the object goes. No other test uses the classes it is
// given.
class RegisteredTestComponent {
public:
    explicit RegisteredTestComponent(std::u16string_view clsid);
    ~RegisteredTestComponent();
    RegisteredTestComponent(const RegisteredTestComponent&) = delete;
    RegisteredTestComponent& operator=(const RegisteredTestComponent&) = delete;

    // Removes the class; what a crashed run may have left behind too.
    static void Remove(std::u16string_view clsid);

private:
    std::u16string m_clsid;
};

// The calling thread in a single-threaded apartment for as long as the
// object lives: COM makes nothing for a thread outside one.
class ComponentApartment {
public:
    ComponentApartment();
    ~ComponentApartment();
    ComponentApartment(const ComponentApartment&) = delete;
    ComponentApartment& operator=(const ComponentApartment&) = delete;

private:
    bool m_entered = false;
};

// What the component's query answers ("0" S_OK, "1" S_FALSE, else E_FAIL),
// read from the process's environment; null removes it.
void SetTestComponentAnswer(const char* answer);

} // namespace Halden::Qm::Testing
