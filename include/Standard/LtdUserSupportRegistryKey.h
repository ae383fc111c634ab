#pragma once

#include <cstdint>
#include <memory>

#include "System/Byte.h"
#include "System/Export.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "System/Win32/Types.h"

namespace Halden::Qm::Standard {

// A registry key for machine-wide settings under HKEY_LOCAL_MACHINE that a
// limited user can still change for himself. An administrator account reads
// and writes the machine key. A limited user never writes it: his writes go to
// the same path under HKEY_CURRENT_USER as "LUSRK_HKLM:<name>", and on a read
// the later written of the machine value and his own wins. Every write leaves a
// "LUSRK_TIME:<name>" stamp (seconds since 1970, UTC) beside it; equal stamps
// go to the machine value. For any other root the key is a plain
// HKEY_CURRENT_USER key without prefixes or stamps.
//
// Whether the user is an administrator is settled at construction. One object
// belongs to one thread at a time.
class HALDEN_QM_EXPORT LtdUserSupportRegistryKey {
public:
    LtdUserSupportRegistryKey(System::Win32::HKEY root, const System::String& path, bool writable);
    ~LtdUserSupportRegistryKey();
    LtdUserSupportRegistryKey(const LtdUserSupportRegistryKey&) = delete;
    LtdUserSupportRegistryKey& operator=(const LtdUserSupportRegistryKey&) = delete;

    // True when the value was read from where it currently lives.
    bool GetValue(const System::String& name, System::String& value);
    bool GetValue(const System::String& name, std::uint32_t& value);
    bool GetValue(const System::String& name, System::StringArray& value);
    bool GetValue(const System::String& name, System::Byte& value);

    void SetValue(const System::String& name, const System::String& value);
    void SetValue(const System::String& name, std::uint32_t value);
    void SetValue(const System::String& name, const System::StringArray& value);
    void SetValue(const System::String& name, const System::Byte& value);

private:
    struct State;

    LtdUserSupportRegistryKey();

    int getReadLocationType();
    int getWriteLocationType();
    int getReadLocationTypeByLimitedUser(bool machineValueExists, bool shadowExists,
                                         const System::String& name);
    bool isHKLMValueLatest(const System::String& name);
    void writeTimeStamp(bool toHKLM, const System::String& name);

    std::unique_ptr<State> m_state;
};

} // namespace Halden::Qm::Standard
