/*
 * Wraps one registry key path under a root and reads and writes its values and sub-keys, sending
 * machine-wide writes to a separate registry writer when the process runs on Vista or later
 * without administrator rights. The constructor turns the root into a location kind, records the
 * administrator and OS-version flags, and opens the current-user key at once, or a machine key
 * only for an administrator. The private State holds the flags and three base-key slots, and its
 * read, write and listNames helpers pick a slot by that location. Reads open a machine key only
 * when the path exists. The writer is created by the first write that needs it.
 */
#include "Standard/VistaSupportRegistryKey.h"

#include <exception>

#include "Standard/VistaUtility.h"
#include "System/Exception.h"
#include "System/Win32/RegistryKey.h"
#include "frame/UtilityForOneCall.h"
#include "host/RegistryWriterClient.h"
#include "registry/LocationType.h"
#include "registry/WriterArguments.h"

namespace Halden::Qm::Standard {

using System::String;
using System::Win32::HKEY;
using System::Win32::RegistryKey;

namespace {

// Maps the three supported predefined roots to a location kind. Any other handle gives
// LocationNone, and then every read returns false, every write does nothing and the name lists are
// null.
int locationOfRoot(HKEY root) {
    if (root == System::Win32::HKEY_CURRENT_USER) {
        return LocationCurrentUser;
    }
    if (root == System::Win32::HKEY_LOCAL_MACHINE) {
        return LocationLocalMachine;
    }
    if (root == System::Win32::HKEY_CLASSES_ROOT) {
        return LocationClassesRoot;
    }
    return LocationNone;
}

// Callers pass only the two machine kinds. Anything other than LocationLocalMachine maps to
// HKEY_CLASSES_ROOT, so LocationCurrentUser must never reach here.
HKEY rootOfLocation(int location) {
    return location == LocationLocalMachine ? System::Win32::HKEY_LOCAL_MACHINE
                                            : System::Win32::HKEY_CLASSES_ROOT;
}

// Classes-root counts as machine-wide here: it goes through the writer and is opened lazily, like
// the local-machine key.
bool isMachineLocation(int location) {
    return location == LocationLocalMachine || location == LocationClassesRoot;
}

} // namespace

struct VistaSupportRegistryKey::State {
    // Only the slot that matches m_rootKind is ever filled, because every lookup uses the key's
    // own location.
    std::unique_ptr<RegistryKey> m_hkcuKey;
    std::unique_ptr<RegistryKey> m_hklmKey;
    std::unique_ptr<RegistryKey> m_hkcrKey;
    bool m_isAdministrator = false;
    bool m_isVistaOrNewer = false;
    // Set once by the constructor. Both getReadLocationType and getWriteLocationType report it, so
    // reads and writes always target the same location.
    int m_rootKind = LocationNone;
    // The writer is asked for once, by the first write that needs it.
    bool m_writerAsked = false;

    // Returns the slot's address so that callers can both test it and fill it. It returns null for
    // any non-base location, so a caller that dereferences the result must first have checked that
    // the location is a base kind.
    std::unique_ptr<RegistryKey>* baseKeyOf(int location) {
        switch (location) {
        case LocationCurrentUser:
            return &m_hkcuKey;
        case LocationLocalMachine:
            return &m_hklmKey;
        case LocationClassesRoot:
            return &m_hkcrKey;
        default:
            return nullptr;
        }
    }

    // Writes go through the writer on Vista and later without rights.
    bool writesThroughWriter() const { return m_isVistaOrNewer && !m_isAdministrator; }

    // The base key that serves a read or OpenSubKey, or null. The machine and
    // classes-root keys are asked only when the key path exists, and opened on
    // first use with the flag given; a key opened earlier keeps its own flag.
    static RegistryKey* keyForRead(VistaSupportRegistryKey& key, bool writable) {
        State& state = *key.m_state;
        const int location = key.getReadLocationType();
        if (location == LocationCurrentUser) {
            return state.m_hkcuKey.get();
        }
        // The existence probe runs on every machine-location read, even after the base key is
        // open. If the path is later deleted, reads fail again instead of using the open key.
        if (!isMachineLocation(location) || !key.isExistSubKey()) {
            return nullptr;
        }
        // Cannot be null here, because the location was just checked to be a machine kind.
        auto& base = *state.baseKeyOf(location);
        if (!base) {
            base = std::make_unique<RegistryKey>(rootOfLocation(location), key.m_path, writable);
        }
        return base.get();
    }

    template <typename Value>
    static bool read(VistaSupportRegistryKey& key, const String& name, Value& value) {
        // A default-constructed key has no State, so every operation on it does nothing or reports
        // failure.
        if (!key.m_state) {
            return false;
        }
        try {
            RegistryKey* base = keyForRead(key, false);
            return base != nullptr && base->GetValue(name, value);
        } catch (const System::UnauthorizedAccessException&) {
            return false;
        } catch (const System::Security::SecurityException&) {
            return false;
        }
    }

    template <typename Value>
    static void write(VistaSupportRegistryKey& key, const String& name, const Value& value) {
        if (!key.m_state) {
            return;
        }
        try {
            State& state = *key.m_state;
            const int location = key.getWriteLocationType();
            // Current-user values are written straight to the open key, never through the writer,
            // even without administrator rights.
            if (location == LocationCurrentUser) {
                if (state.m_hkcuKey) {
                    state.m_hkcuKey->SetValue(name, value);
                }
                return;
            }
            if (!isMachineLocation(location)) {
                return;
            }
            if (state.writesThroughWriter()) {
                // When no writer can be had, the value is dropped silently.
                if (!key.writerForWrite()) {
                    return;
                }
                // A conversion that runs out of memory still yields a variant, and the writer is
                // still called with it.
                const System::Host::Variant variant = MakeWriterVariant(value);
                if (location == LocationLocalMachine) {
                    key.m_writer->SetLocalMachineValue(key.m_path.View(), name.View(), variant);
                } else {
                    key.m_writer->SetClassesRootValue(key.m_path.View(), name.View(), variant);
                }
                return;
            }
            // Reached by an administrator, or before Vista. The slot holds a key only if the
            // constructor opened it, or if an earlier read or OpenSubKey opened it with that
            // call's writable flag. Otherwise the write is dropped.
            if (const auto& base = *state.baseKeyOf(location)) {
                base->SetValue(name, value);
            }
        } catch (const System::Security::SecurityException&) {
            // A write the system refuses is skipped.
        }
    }

    // Uses only an already-open base key and never opens a machine key itself. For a
    // non-administrator it returns null until a read or OpenSubKey has opened one. Callers must
    // have checked m_state.
    static std::unique_ptr<System::StringArray> listNames(VistaSupportRegistryKey& key, bool subKeys) {
        const auto* base = key.m_state->baseKeyOf(key.getReadLocationType());
        if (base == nullptr || !*base) {
            return nullptr;
        }
        return subKeys ? (*base)->GetSubKeyNames() : (*base)->GetValueNames();
    }
};

VistaSupportRegistryKey::VistaSupportRegistryKey() = default;

VistaSupportRegistryKey::VistaSupportRegistryKey(HKEY root, const String& path, bool writable)
    : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.m_rootKind = locationOfRoot(root);
    {
        // If the utility object tests false, both flags stay false. Writes to machine locations
        // then go straight to a base key, which only a later read can have opened.
        UtilityForOneCall utility;
        if (utility) {
            state.m_isAdministrator = utility->IsRunningAsAdministrator();
            state.m_isVistaOrNewer = VistaUtility::IsWinVistaOrNewer();
            // The writer is not connected here but by the first write that
            // needs it (writerForWrite): a key that is only read never
            // reaches the service, and without a service the write is
            // skipped all the same.
        }
    }
    // Kept for the existence probe in isExistSubKey and for the path passed to the writer.
    m_root = root;
    m_path = path;
    switch (state.m_rootKind) {
    case LocationCurrentUser:
        state.m_hkcuKey = std::make_unique<RegistryKey>(System::Win32::HKEY_CURRENT_USER, path, writable);
        break;
    case LocationLocalMachine:
    case LocationClassesRoot:
        // A non-administrator gets no machine key here. Reads open one lazily, and on Vista or
        // later writes go through the writer.
        if (state.m_isAdministrator) {
            *state.baseKeyOf(state.m_rootKind) =
                std::make_unique<RegistryKey>(rootOfLocation(state.m_rootKind), path, writable);
        }
        break;
    default:
        break;
    }
}

VistaSupportRegistryKey::~VistaSupportRegistryKey() {
    // The explicit resets fix the release order: writer first, then classes-root, local-machine
    // and current-user keys, then the state.
    m_writer.reset();
    if (m_state) {
        m_state->m_hkcrKey.reset();
        m_state->m_hklmKey.reset();
        m_state->m_hkcuKey.reset();
        m_state.reset();
    }
}

// Both location getters return the same root kind, so reads and writes cannot diverge.
int VistaSupportRegistryKey::getReadLocationType() { return m_state ? m_state->m_rootKind : LocationNone; }

int VistaSupportRegistryKey::getWriteLocationType() { return m_state ? m_state->m_rootKind : LocationNone; }

// Opens the root itself with an empty path, then opens m_path read-only under it. Any
// System::Exception, including one thrown while opening the root, reports false.
bool VistaSupportRegistryKey::isExistSubKey() {
    // Open the root, then the path below it read-only; nothing is created.
    try {
        RegistryKey probe(m_root, String(), false);
        return probe.OpenSubKey(m_path, false);
    } catch (const System::Exception&) {
        return false;
    }
}

// Creates the writer only while m_writer is null. A creation that throws a std::exception leaves
// it null, so a direct caller retries on its next call.
std::shared_ptr<System::Host::IQmRsRegistryWriter> VistaSupportRegistryKey::getQmRsRegistryWriterInstance() {
    if (!m_writer) {
        try {
            m_writer = System::Host::CreateRegistryWriter();
        } catch (const std::exception&) {
            m_writer.reset();
        }
    }
    return m_writer;
}

// Asks for the writer at most once per key. After a failed first attempt every later write is
// skipped without retrying. Before Vista it never asks and only reports whether a writer already
// exists.
bool VistaSupportRegistryKey::writerForWrite() {
    if (m_state && m_state->m_isVistaOrNewer && !m_state->m_writerAsked) {
        m_state->m_writerAsked = true;
        getQmRsRegistryWriterInstance(); // fills m_writer; the extra reference is dropped at once
    }
    return m_writer != nullptr;
}

// Each overload forwards to the shared template, so all four value types follow the same rules.
bool VistaSupportRegistryKey::GetValue(const String& name, String& value) {
    return State::read(*this, name, value);
}
bool VistaSupportRegistryKey::GetValue(const String& name, std::uint32_t& value) {
    return State::read(*this, name, value);
}
bool VistaSupportRegistryKey::GetValue(const String& name, System::StringArray& value) {
    return State::read(*this, name, value);
}
bool VistaSupportRegistryKey::GetValue(const String& name, System::Byte& value) {
    return State::read(*this, name, value);
}

// Each overload forwards to State::write, which picks the direct key or the writer.
void VistaSupportRegistryKey::SetValue(const String& name, const String& value) {
    State::write(*this, name, value);
}
void VistaSupportRegistryKey::SetValue(const String& name, std::uint32_t value) {
    State::write(*this, name, value);
}
void VistaSupportRegistryKey::SetValue(const String& name, const System::StringArray& value) {
    State::write(*this, name, value);
}
void VistaSupportRegistryKey::SetValue(const String& name, const System::Byte& value) {
    State::write(*this, name, value);
}

// Follows the same routing as State::write: direct current-user key, writer on Vista or later
// without rights, otherwise an open machine base key.
void VistaSupportRegistryKey::CreateSubKey(const String& subKey, bool writable) {
    if (!m_state) {
        return;
    }
    try {
        const int location = getWriteLocationType();
        if (location == LocationCurrentUser) {
            if (m_state->m_hkcuKey) {
                m_state->m_hkcuKey->CreateSubKey(subKey, writable);
            }
            return;
        }
        if (!isMachineLocation(location)) {
            return;
        }
        if (m_state->writesThroughWriter()) {
            if (!writerForWrite()) {
                return;
            }
            if (location == LocationLocalMachine) {
                m_writer->CreateLocalMachineKey(subKey.View());
            } else {
                m_writer->CreateClassesRootKey(subKey.View());
            }
            return;
        }
        if (const auto& base = *m_state->baseKeyOf(location)) {
            base->CreateSubKey(subKey, writable);
        }
    } catch (const System::ArgumentException&) {
        // A sub-key name the registry rejects makes nothing.
    }
}

bool VistaSupportRegistryKey::OpenSubKey(const String& subKey, bool writable) {
    if (!m_state) {
        return false;
    }
    try {
        // The caller's writable flag decides how a machine base key is opened, if this is the
        // first call to open it. A key opened earlier keeps its own flag.
        RegistryKey* base = State::keyForRead(*this, writable);
        return base != nullptr && base->OpenSubKey(subKey, writable);
    } catch (const System::UnauthorizedAccessException&) {
        return false;
    } catch (const System::Security::SecurityException&) {
        return false;
    }
}

// Null for a default-constructed key or when no base key is open yet.
std::unique_ptr<System::StringArray> VistaSupportRegistryKey::GetSubKeyNames() {
    return m_state ? State::listNames(*this, true) : nullptr;
}

std::unique_ptr<System::StringArray> VistaSupportRegistryKey::GetValueNames() {
    return m_state ? State::listNames(*this, false) : nullptr;
}

} // namespace Halden::Qm::Standard
