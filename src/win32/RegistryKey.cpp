/*
 * Implements RegistryKey on the host's registry hives. Each supported root maps to the machine or
 * user hive plus a base prefix, and the key holds a sub-path inside that hive. Reads go through
 * State::Read and are converted from the RegistryData variant into the type the caller asked for.
 * Writes first check the key's own writable flag. OpenSubKey and CreateSubKey move the same object
 * to a deeper path instead of returning a new key. Every public member that reaches the hive runs
 * inside atBoundary, so host failures surface as System exceptions.
 */
#include "System/Win32/RegistryKey.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "System/Exception.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/KeyPath.h"
#include "host/RegistryHive.h"
#include "host/SystemErrors.h"
#include "host/Token.h"

namespace Halden::Qm::System::Win32 {

namespace {

enum class HiveKind { Machine, User };

struct RootInfo {
    HiveKind hive;
    std::u16string_view base; // where the root's keys begin inside its hive
    const char16_t* name;
};

// Only three roots are mapped. HKEY_CLASSES_ROOT is the machine hive under Software\Classes, so
// its keys share storage with HKEY_LOCAL_MACHINE\Software\Classes. Any other root throws
// ArgumentException.
RootInfo rootInfo(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) {
        return {HiveKind::Machine, u"", u"HKEY_LOCAL_MACHINE"};
    }
    if (root == HKEY_CLASSES_ROOT) {
        return {HiveKind::Machine, u"Software\\Classes", u"HKEY_CLASSES_ROOT"};
    }
    if (root == HKEY_CURRENT_USER) {
        return {HiveKind::User, u"", u"HKEY_CURRENT_USER"};
    }
    throw ArgumentException(String(u"unsupported registry root key"), 0, 0);
}

// When either side is empty, the other is returned unchanged, so no leading or doubled backslash
// appears: "" with "A" gives "A", and "A" with "B" gives "A\B".
String joinPath(const String& path, const String& name) {
    if (path.GetLength() == 0) {
        return name;
    }
    if (name.GetLength() == 0) {
        return path;
    }
    return path + u"\\" + name;
}

// The separator is added only when both the base and the path have segments. For example,
// HKEY_CLASSES_ROOT with ".txt" becomes "Software\Classes\.txt", and with an empty path it stays
// "Software\Classes".
std::u16string hivePath(const RootInfo& root, const String& path) {
    std::u16string full(root.base);
    if (!full.empty() && Host::HasSegments(path.View())) {
        full += u'\\';
    }
    full += path.View();
    return full;
}

// The process's shared hive behind a root. Writing the machine hive takes an
// elevated token; the hive itself then checks the right to write its file. The
// user hive is made by its first writer; a reader makes nothing.
std::shared_ptr<Host::RegistryHive> openHive(const RootInfo& root, bool writable) {
    Host::Environment& environment = Host::Environment::Current();
    if (root.hive == HiveKind::User) {
        return environment.OpenHive(Host::HiveName::User, writable);
    }
    // A read-only machine hive needs no elevation. OpenSubKey catches this AccessDenied kind and
    // answers false instead of throwing.
    if (writable && !Host::IsTokenElevated()) {
        throw Host::HostError(Host::HostErrorKind::AccessDenied, "writing the machine registry " +
                                                                     environment.MachineHiveFile().string() +
                                                                     " needs an elevated token");
    }
    return environment.OpenHive(Host::HiveName::Machine, writable);
}

// A string list reads as its strings joined by ";".
String joinedList(const std::vector<std::u16string>& strings) {
    std::u16string text;
    for (std::size_t index = 0; index < strings.size(); ++index) {
        if (index > 0) {
            text += u';';
        }
        text += strings[index];
    }
    return String(std::move(text));
}

// Plain decimal digits, so a DWORD of 1 reads through the string overload of GetValue as "1".
String decimalText(std::uint32_t number) {
    const std::string digits = std::to_string(number);
    return String(std::u16string(digits.begin(), digits.end()));
}

// Every public member reaches the host through this: host failures become the
// documented System exceptions.
template <typename Body> decltype(auto) atBoundary(Body&& body) {
    return Host::WithSystemErrors(std::forward<Body>(body));
}

} // namespace

// The key's state sits behind m_state. The noexcept accessors use it without a check, which holds
// because the constructor either sets it or throws.
struct RegistryKey::State {
    HKEY root;
    RootInfo info;
    String path;
    // writable is the permission for the current path, and OpenSubKey or CreateSubKey may change
    // it either way. hiveWritable only ever goes from false to true.
    bool writable;
    std::shared_ptr<Host::RegistryHive> hive;
    bool hiveWritable; // the hive was opened for writing

    std::u16string Location() const { return hivePath(info, path); }

    String DisplayName(const String& subPath) const {
        String name(info.name);
        if (subPath.GetLength() > 0) {
            name += String(u"\\") + subPath;
        }
        return name;
    }

    void RequireWritable() const {
        if (!writable) {
            throw UnauthorizedAccessException(String(u"registry key opened read-only: ") + DisplayName(path),
                                              0, 0);
        }
    }

    std::optional<Host::RegistryData> Read(const String& name) const {
        return hive->GetValue(Location(), name.View());
    }
    void Write(const String& name, const Host::RegistryData& data) {
        RequireWritable();
        hive->SetValue(Location(), name.View(), data);
    }
};

// The hive is opened before State is built, so a refused elevation throws without leaving a
// half-made key.
RegistryKey::RegistryKey(HKEY root, const String& subKey, bool writable) {
    atBoundary([&] {
        const RootInfo info = rootInfo(root);
        auto hive = openHive(info, writable);
        m_state = std::make_unique<State>(State{root, info, subKey, writable, std::move(hive), writable});
        // A writable key is created when missing, as the registry's create call
        // does, so a first write under a new path works. A read-only key on a
        // missing path reads nothing and lists nothing; it never creates the path.
        if (writable && Host::HasSegments(subKey.View()) && !m_state->hive->KeyExists(m_state->Location())) {
            m_state->hive->CreateKey(m_state->Location());
        }
    });
}

RegistryKey::~RegistryKey() = default;

// Every stored type reads as text: numbers in decimal, string lists joined by ";", binary data as
// Byte's hex text. A missing value returns false and leaves value untouched.
bool RegistryKey::GetValue(const String& name, String& value) const {
    return atBoundary([&] {
        auto data = m_state->Read(name);
        if (!data) {
            return false;
        }
        if (auto* text = std::get_if<std::u16string>(&*data)) {
            value = String(std::move(*text));
        } else if (const auto* number = std::get_if<std::uint32_t>(&*data)) {
            value = decimalText(*number);
        } else if (const auto* strings = std::get_if<std::vector<std::u16string>>(&*data)) {
            value = joinedList(*strings);
        } else {
            value = Byte(std::move(std::get<std::vector<std::uint8_t>>(*data))).GetHexText();
        }
        return true;
    });
}

// Only a stored number counts. A stored string such as "1" returns false rather than being parsed,
// and value keeps what it had.
bool RegistryKey::GetValue(const String& name, std::uint32_t& value) const {
    return atBoundary([&] {
        const auto data = m_state->Read(name);
        const auto* number = data ? std::get_if<std::uint32_t>(&*data) : nullptr;
        if (number == nullptr) {
            return false;
        }
        value = *number;
        return true;
    });
}

// value is cleared only after a string list is found, so on false the caller's array keeps its old
// contents.
bool RegistryKey::GetValue(const String& name, StringArray& value) const {
    return atBoundary([&] {
        const auto data = m_state->Read(name);
        const auto* strings = data ? std::get_if<std::vector<std::u16string>>(&*data) : nullptr;
        if (strings == nullptr) {
            return false;
        }
        value.Clear();
        for (const auto& text : *strings) {
            value.AddString(String(text));
        }
        return true;
    });
}

bool RegistryKey::GetValue(const String& name, Byte& value) const {
    return atBoundary([&] {
        auto data = m_state->Read(name);
        auto* bytes = data ? std::get_if<std::vector<std::uint8_t>>(&*data) : nullptr;
        if (bytes == nullptr) {
            return false;
        }
        value = Byte(std::move(*bytes));
        return true;
    });
}

void RegistryKey::SetValue(const String& name, const String& value) {
    atBoundary([&] { m_state->Write(name, value.Str()); });
}

// Each SetValue stores the variant alternative of its overload. A number written here reads back
// as text through the string overload, but a string "5" never reads as a number.
void RegistryKey::SetValue(const String& name, std::uint32_t value) {
    atBoundary([&] { m_state->Write(name, value); });
}

void RegistryKey::SetValue(const String& name, const StringArray& value) {
    atBoundary([&] {
        std::vector<std::u16string> strings;
        strings.reserve(value.Items().size());
        for (const auto& text : value.Items()) {
            strings.push_back(text.Str());
        }
        m_state->Write(name, std::move(strings));
    });
}

void RegistryKey::SetValue(const String& name, const Byte& value) {
    atBoundary([&] {
        const auto bytes = value.Data();
        m_state->Write(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    });
}

// Write access on a hive opened for reading reopens the hive. AccessDenied answers false, and any
// other host error propagates. A path with no segments counts as existing. The new hive, path and
// flag are adopted only after the target is found, so a false answer leaves the key unchanged.
bool RegistryKey::OpenSubKey(const String& name, bool writable) {
    return atBoundary([&] {
        const String path = joinPath(m_state->path, name);
        // The hive held serves unless writing is asked of a hive opened for reading.
        std::shared_ptr<Host::RegistryHive> fresh;
        if (writable && !m_state->hiveWritable) {
            try {
                fresh = openHive(m_state->info, true);
            } catch (const Host::HostError& error) {
                if (error.Kind() != Host::HostErrorKind::AccessDenied) {
                    throw;
                }
                return false;
            }
        }
        const Host::RegistryHive& hive = fresh ? *fresh : *m_state->hive;
        if (Host::HasSegments(path.View()) && !hive.KeyExists(hivePath(m_state->info, path))) {
            return false;
        }
        if (fresh) {
            m_state->hive = std::move(fresh);
            m_state->hiveWritable = true;
        }
        m_state->path = path;
        m_state->writable = writable;
        return true;
    });
}

// Unlike OpenSubKey, this never reopens the hive: the current key must already be writable, and
// failures come as exceptions rather than false. The key then points at the created path with the
// writable flag given.
bool RegistryKey::CreateSubKey(const String& name, bool writable) {
    return atBoundary([&] {
        m_state->RequireWritable();
        const String path = joinPath(m_state->path, name);
        m_state->hive->CreateKey(hivePath(m_state->info, path));
        m_state->path = path;
        m_state->writable = writable;
        return true;
    });
}

// Lists the current Location's children in the order the hive reports them.
std::unique_ptr<StringArray> RegistryKey::GetSubKeyNames() const {
    return atBoundary([&] {
        auto names = std::make_unique<StringArray>();
        for (auto& name : m_state->hive->SubKeyNames(m_state->Location())) {
            names->AddString(String(std::move(name)));
        }
        return names;
    });
}

std::unique_ptr<StringArray> RegistryKey::GetValueNames() const {
    return atBoundary([&] {
        auto names = std::make_unique<StringArray>();
        for (auto& name : m_state->hive->ValueNames(m_state->Location())) {
            names->AddString(String(std::move(name)));
        }
        return names;
    });
}

// These accessors bypass atBoundary because they only read State.
HKEY RegistryKey::GetRoot() const noexcept { return m_state->root; }

const String& RegistryKey::GetPath() const noexcept { return m_state->path; }

bool RegistryKey::IsWritable() const noexcept { return m_state->writable; }

} // namespace Halden::Qm::System::Win32
