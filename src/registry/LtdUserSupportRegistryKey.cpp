/*
 * Presents one registry key through which a limited user can seem to read and write a machine-wide
 * value. An administrator, or any root other than the machine key, goes straight to one real key.
 * A limited user on the machine root reads the machine key but writes a shadow copy under the
 * current user. Each of these writes also records a time stamp beside the value. Reads for such a
 * user choose between the machine value and the shadow by which of them exists, and by the newer
 * stamp when both do. State holds the opened keys and the two flags, and every typed GetValue and
 * SetValue overload funnels into State::read or State::write.
 */
#include "Standard/LtdUserSupportRegistryKey.h"

#include <chrono>

#include "System/Exception.h"
#include "System/Win32/RegistryKey.h"
#include "frame/UtilityForOneCall.h"
#include "host/Environment.h"
#include "registry/LocationType.h"

namespace Halden::Qm::Standard {

using System::String;
using System::Win32::HKEY;
using System::Win32::RegistryKey;

namespace {

// For a value "Mode", the stamp is stored as "LUSRK_TIME:Mode" in whichever key took the write,
// and the shadow copy as "LUSRK_HKLM:Mode" under the current user.
constexpr const char16_t* kTimeStampPrefix = u"LUSRK_TIME:";
constexpr const char16_t* kShadowPrefix = u"LUSRK_HKLM:";

String shadowName(const String& name) { return String(kShadowPrefix) + name; }
String timeStampName(const String& name) { return String(kTimeStampPrefix) + name; }

// Whether a value exists, asked through the text form of the read whatever its
// type; a read that fails with a system exception counts as absent.
bool valueExists(const RegistryKey* key, const String& name) {
    // A key that was not opened for this root counts as having no value.
    if (key == nullptr) {
        return false;
    }
    try {
        String scratch;
        return key->GetValue(name, scratch);
    } catch (const System::SystemException&) {
        return false;
    }
}

} // namespace

struct LtdUserSupportRegistryKey::State {
    std::unique_ptr<RegistryKey> m_hkcuKey;
    std::unique_ptr<RegistryKey> m_hklmKey;
    bool m_isHKLM = false;
    bool m_isAdministrator = false;

    template <typename Value>
    static bool read(LtdUserSupportRegistryKey& key, const String& name, Value& value) {
        // A default-constructed key has no state, so every read fails and every write does
        // nothing.
        if (!key.m_state) {
            return false;
        }
        State& state = *key.m_state;
        // Only a limited user on the machine root gets LocationLimitedUser here. It is then
        // narrowed to a real location by which of the two copies exist.
        int location = key.getReadLocationType();
        if (location == LocationLimitedUser) {
            const bool machineValueExists = valueExists(state.m_hklmKey.get(), name);
            const bool shadowExists = valueExists(state.m_hkcuKey.get(), shadowName(name));
            location = key.getReadLocationTypeByLimitedUser(machineValueExists, shadowExists, name);
        }
        switch (location) {
        case LocationCurrentUser:
            return state.m_hkcuKey && state.m_hkcuKey->GetValue(name, value);
        case LocationLocalMachine:
            return state.m_hklmKey && state.m_hklmKey->GetValue(name, value);
        case LocationLimitedUser:
            return state.m_hkcuKey && state.m_hkcuKey->GetValue(shadowName(name), value);
        default:
            return false;
        }
    }

    template <typename Value>
    static void write(LtdUserSupportRegistryKey& key, const String& name, const Value& value) {
        if (!key.m_state) {
            return;
        }
        State& state = *key.m_state;
        // Writes never check what exists. A limited user always writes the shadow copy, so the
        // machine key, opened read-only for such a user, is never written.
        switch (key.getWriteLocationType()) {
        case LocationCurrentUser:
            if (state.m_hkcuKey) {
                state.m_hkcuKey->SetValue(name, value);
            }
            break;
        case LocationLocalMachine:
            if (state.m_hklmKey) {
                state.m_hklmKey->SetValue(name, value);
                // Every write stamps the key it went to, so a later read by a limited user can
                // compare the machine stamp with the shadow stamp.
                key.writeTimeStamp(true, name);
            }
            break;
        case LocationLimitedUser:
            if (state.m_hkcuKey) {
                state.m_hkcuKey->SetValue(shadowName(name), value);
                key.writeTimeStamp(false, name);
            }
            break;
        default:
            break;
        }
    }
};

LtdUserSupportRegistryKey::LtdUserSupportRegistryKey() = default;

LtdUserSupportRegistryKey::LtdUserSupportRegistryKey(HKEY root, const String& path, bool writable)
    : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.m_isHKLM = root == System::Win32::HKEY_LOCAL_MACHINE;
    state.m_isAdministrator = false;
    {
        // No utility: the user counts as limited.
        UtilityForOneCall utility;
        if (utility) {
            state.m_isAdministrator = utility->IsAdministratorAccount();
        }
    }
    if (!state.m_isHKLM) {
        // Any other root is not passed on: the path lives under the current user.
        state.m_hkcuKey = std::make_unique<RegistryKey>(System::Win32::HKEY_CURRENT_USER, path, writable);
    } else if (state.m_isAdministrator) {
        // An administrator gets only the machine key: reads and writes both go there, and each
        // write also stamps it.
        state.m_hklmKey = std::make_unique<RegistryKey>(System::Win32::HKEY_LOCAL_MACHINE, path, writable);
    } else {
        state.m_hkcuKey = std::make_unique<RegistryKey>(System::Win32::HKEY_CURRENT_USER, path, writable);
        // A limited user never writes the machine key.
        state.m_hklmKey = std::make_unique<RegistryKey>(System::Win32::HKEY_LOCAL_MACHINE, path, false);
    }
}

LtdUserSupportRegistryKey::~LtdUserSupportRegistryKey() {
    if (m_state) {
        m_state->m_hklmKey.reset();
        m_state->m_hkcuKey.reset();
        m_state.reset();
    }
}

// Read and write choose alike from the two flags: the current user unless the root was the machine
// key, then the machine key for an administrator and the limited location otherwise.
int LtdUserSupportRegistryKey::getReadLocationType() {
    if (!m_state->m_isHKLM) {
        return LocationCurrentUser;
    }
    return m_state->m_isAdministrator ? LocationLocalMachine : LocationLimitedUser;
}

int LtdUserSupportRegistryKey::getWriteLocationType() {
    if (!m_state->m_isHKLM) {
        return LocationCurrentUser;
    }
    return m_state->m_isAdministrator ? LocationLocalMachine : LocationLimitedUser;
}

// Both copies present: compare the stamps. Only the shadow present: read the shadow. Only the
// machine value, or neither: read the machine key, so a missing value is reported as missing from
// the machine key.
int LtdUserSupportRegistryKey::getReadLocationTypeByLimitedUser(bool machineValueExists, bool shadowExists,
                                                                const String& name) {
    if (machineValueExists && shadowExists) {
        return isHKLMValueLatest(name) ? LocationLocalMachine : LocationLimitedUser;
    }
    if (!machineValueExists && shadowExists) {
        return LocationLimitedUser;
    }
    return LocationLocalMachine;
}

bool LtdUserSupportRegistryKey::isHKLMValueLatest(const String& name) {
    const String stampName = timeStampName(name);
    // For example, machine stamp 1000 against shadow stamp 1000 picks the machine value, while 999
    // against 1000 picks the shadow.
    std::uint32_t machineStamp = 0;
    m_state->m_hklmKey->GetValue(stampName, machineStamp);
    std::uint32_t userStamp = 0;
    m_state->m_hkcuKey->GetValue(stampName, userStamp);
    // Within one second the machine value wins.
    return machineStamp >= userStamp;
}

void LtdUserSupportRegistryKey::writeTimeStamp(bool toHKLM, const String& name) {
    // Seconds since 1970, as the C library's time() counts them.
    const auto now =
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                       System::Host::Environment::Current().Now().time_since_epoch())
                                       .count());
    // The chosen key is the one the write just went to, and State::write calls this only after
    // checking that key is open.
    RegistryKey& key = toHKLM ? *m_state->m_hklmKey : *m_state->m_hkcuKey;
    key.SetValue(timeStampName(name), now);
}

// Every typed overload shares the same choice of location; only the type of the value differs.
bool LtdUserSupportRegistryKey::GetValue(const String& name, String& value) {
    return State::read(*this, name, value);
}
bool LtdUserSupportRegistryKey::GetValue(const String& name, std::uint32_t& value) {
    return State::read(*this, name, value);
}
bool LtdUserSupportRegistryKey::GetValue(const String& name, System::StringArray& value) {
    return State::read(*this, name, value);
}
bool LtdUserSupportRegistryKey::GetValue(const String& name, System::Byte& value) {
    return State::read(*this, name, value);
}

void LtdUserSupportRegistryKey::SetValue(const String& name, const String& value) {
    State::write(*this, name, value);
}
void LtdUserSupportRegistryKey::SetValue(const String& name, std::uint32_t value) {
    State::write(*this, name, value);
}
void LtdUserSupportRegistryKey::SetValue(const String& name, const System::StringArray& value) {
    State::write(*this, name, value);
}
void LtdUserSupportRegistryKey::SetValue(const String& name, const System::Byte& value) {
    State::write(*this, name, value);
}

} // namespace Halden::Qm::Standard
