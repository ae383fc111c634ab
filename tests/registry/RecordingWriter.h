/*
 * Test double for the registry writer service. Each of the four writer methods appends a Call
 * record and then applies the change to the machine hive itself, always returning S_OK, so a read
 * that follows sees the result. Classes-root calls land under Software\Classes in the machine
 * hive. Tests check the recorded calls, in order, through Calls().
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/RegistryHive.h"
#include "host/RegistryWriterClient.h"

namespace Halden::Qm::Testing {

// A registry writer that records every call and then does what the service
// does: writes the machine hive directly, so a following read sees the result.
class RecordingWriter final : public System::Host::IQmRsRegistryWriter {
public:
    // One call's record. For key creation, valueName and value stay empty.
    struct Call {
        std::string method;
        std::u16string keyPath;
        std::u16string valueName;
        System::Host::Variant value;
    };

    System::Win32::HRESULT CreateLocalMachineKey(std::u16string_view keyPath) override {
        m_calls.push_back({"CreateLocalMachineKey", std::u16string(keyPath), {}, {}});
        System::Host::RegistryHive::OpenMachine(true)->CreateKey(keyPath);
        return System::Win32::S_OK;
    }
    System::Win32::HRESULT SetLocalMachineValue(std::u16string_view keyPath, std::u16string_view valueName,
                                                const System::Host::Variant& value) override {
        m_calls.push_back(
            {"SetLocalMachineValue", std::u16string(keyPath), std::u16string(valueName), value});
        store(keyPath, valueName, value);
        return System::Win32::S_OK;
    }
    System::Win32::HRESULT CreateClassesRootKey(std::u16string_view keyPath) override {
        m_calls.push_back({"CreateClassesRootKey", std::u16string(keyPath), {}, {}});
        System::Host::RegistryHive::OpenMachine(true)->CreateKey(classesPath(keyPath));
        return System::Win32::S_OK;
    }
    System::Win32::HRESULT SetClassesRootValue(std::u16string_view keyPath, std::u16string_view valueName,
                                               const System::Host::Variant& value) override {
        m_calls.push_back({"SetClassesRootValue", std::u16string(keyPath), std::u16string(valueName), value});
        store(classesPath(keyPath), valueName, value);
        return System::Win32::S_OK;
    }

    const std::vector<Call>& Calls() const noexcept { return m_calls; }

private:
    // Classes-root paths are mapped under the machine hive's Software\Classes key, so "CLSID\\{1}"
    // becomes "Software\\Classes\\CLSID\\{1}".
    static std::u16string classesPath(std::u16string_view keyPath) {
        return u"Software\\Classes\\" + std::u16string(keyPath);
    }

    // Turns the Variant into RegistryData by its vt. A string, a 32-bit number, a string list or a
    // byte block is stored. Any other vt stores nothing, though the call is still recorded and
    // S_OK is still returned.
    static void store(std::u16string_view keyPath, std::u16string_view valueName,
                      const System::Host::Variant& value) {
        using namespace System::Host;
        RegistryData data;
        switch (value.vt) {
        case VT_BSTR:
            data = value.text;
            break;
        case VT_UI4:
            data = value.number;
            break;
        // VT_ARRAY combined with an element type marks an array of that type: here a list of
        // strings.
        case VT_ARRAY | VT_BSTR:
            data = value.texts;
            break;
        case VT_ARRAY | VT_UI1:
            data = value.bytes;
            break;
        default:
            return;
        }
        RegistryHive::OpenMachine(true)->SetValue(keyPath, valueName, data);
    }

    // Calls in the order they arrived; the list is never cleared, so it spans the recorder's whole
    // life.
    std::vector<Call> m_calls;
};

} // namespace Halden::Qm::Testing
