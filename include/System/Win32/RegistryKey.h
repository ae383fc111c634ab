#pragma once

#include <cstdint>
#include <memory>

#include "System/Byte.h"
#include "System/Export.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "System/Win32/Types.h"

namespace Halden::Qm::System::Win32 {

// One open registry key. Construction opens root\subKey (read-only unless
// writable) and throws when it cannot; the key closes with the object.
// A typed GetValue returns false when the value is absent or of another type,
// except the String form, which reports a 32-bit number as its decimal text and
// every other existing value as present.
class HALDEN_QM_EXPORT RegistryKey {
public:
    RegistryKey(HKEY root, const String& subKey, bool writable);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool GetValue(const String& name, String& value) const;
    bool GetValue(const String& name, std::uint32_t& value) const;
    bool GetValue(const String& name, StringArray& value) const;
    bool GetValue(const String& name, Byte& value) const;

    void SetValue(const String& name, const String& value);
    void SetValue(const String& name, std::uint32_t value);
    void SetValue(const String& name, const StringArray& value);
    void SetValue(const String& name, const Byte& value);

    // Moves this object to root\subKey\name. False (and no change) when the key
    // is absent or cannot be opened as asked.
    bool OpenSubKey(const String& name, bool writable);
    // Creates root\subKey\name when missing and moves this object to it.
    bool CreateSubKey(const String& name, bool writable);

    std::unique_ptr<StringArray> GetSubKeyNames() const;
    std::unique_ptr<StringArray> GetValueNames() const;

    HKEY GetRoot() const noexcept;
    const String& GetPath() const noexcept;
    bool IsWritable() const noexcept;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Halden::Qm::System::Win32
