/*
 * Registers the test component's COM class under HKEY_LOCAL_MACHINE\Software\Classes\CLSID by
 * starting a worker process whose one argument is the class id as UTF-8, and removes it the same
 * way. The worker's exit code is a registry status, and any nonzero code makes runWorker throw.
 * RegisteredTestComponent registers in its constructor and removes in its destructor, swallowing
 * failures there. The file also enters a single-threaded apartment for a scope and sets the
 * component's answer in the environment.
 */
#include "TestComponent.h"

#include <windows.h>

#include <objbase.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "host/ModulePath.h"
#include "host/windows/WideText.h"
#include "support/WorkerProcess.h"

namespace Halden::Qm::Testing {

namespace {

std::wstring classKey(const std::string& clsid) {
    return L"Software\\Classes\\CLSID\\" + System::Host::Windows::WideFromUtf8(clsid);
}

// The component beside the test program (which holds the library's code).
std::wstring componentModule() {
    return (System::Host::OwnModuleFile().parent_path() / L"standard_test_component.dll").wstring();
}

LSTATUS setText(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the terminating null: "Both" is (4 + 1) * 2 = 10 bytes.
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Workers: the class id is their one argument; the exit code is the status.
int registerClass(const WorkerArguments& arguments) {
    const std::wstring server = classKey(arguments.at(0)) + L"\\InprocServer32";
    const LSTATUS status = setText(server, nullptr, componentModule());
    // ThreadingModel is written only after the module path succeeds, so the first failing status
    // becomes the exit code.
    return status != ERROR_SUCCESS ? static_cast<int>(status)
                                   : static_cast<int>(setText(server, L"ThreadingModel", L"Both"));
}

int removeClass(const WorkerArguments& arguments) {
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, classKey(arguments.at(0)).c_str());
    // A class already absent counts as removed, so Remove may run before any registration.
    return status == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(status);
}

// These names must match the strings runWorker is given.
const Worker kRegister("TestComponent.Register", registerClass);
const Worker kRemove("TestComponent.Remove", removeClass);

void runWorker(const char* name, std::u16string_view clsid) {
    WorkerProcess worker(name, {System::Host::Windows::Utf8(System::Host::Windows::WideView(clsid))});
    const int status = worker.Wait();
    if (status != 0) {
        throw std::runtime_error(std::string(name) + " failed with status " + std::to_string(status));
    }
}

} // namespace

RegisteredTestComponent::RegisteredTestComponent(std::u16string_view clsid) : m_clsid(clsid) {
    runWorker("TestComponent.Register", m_clsid);
}

RegisteredTestComponent::~RegisteredTestComponent() {
    try {
        Remove(m_clsid);
    } catch (...) {
        // A class left behind is removed by the next run's first Remove.
    }
}

void RegisteredTestComponent::Remove(std::u16string_view clsid) { runWorker("TestComponent.Remove", clsid); }

ComponentApartment::ComponentApartment() {
    // m_entered is true only when CoInitializeEx succeeded, so each success is paired with exactly
    // one CoUninitialize.
    m_entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComponentApartment::~ComponentApartment() {
    if (m_entered) {
        CoUninitialize();
    }
}

void SetTestComponentAnswer(const char* answer) {
    // A null answer sets the variable to empty, which _putenv_s treats as removing it.
    _putenv_s("STANDARD_TEST_COMPONENT_ANSWER", answer == nullptr ? "" : answer);
}

} // namespace Halden::Qm::Testing
