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
//
// Roots: HKEY_LOCAL_MACHINE (the machine hive), HKEY_CLASSES_ROOT (the machine
// hive's Software\Classes) and HKEY_CURRENT_USER (the user's own hive); any other
// root throws ArgumentException. Names compare without regard to case.
// A missing key is created when opened writable; opened read-only it reads no
// value and lists nothing, and is not created. Construction throws
// UnauthorizedAccessException when writable is asked of the machine hive
// without an elevated token or without the right to write its file. SetValue and CreateSubKey on a key opened
// read-only throw UnauthorizedAccessException.
//
// A typed GetValue returns false (and leaves its output alone) when the value
// is absent or of another type, except the String form, which reports every
// existing value: a 32-bit number as its decimal text, a string list as its
// strings joined by ";", bytes as upper-case hexadecimal (two digits a byte).
//
// Limits (UTF-16 code units): a key name (one segment of a path) has at most
// 255, a key path at most 512 segments, a value name at most 16383; a value's
// data has at most 16 MiB (a string's or a string list's code units at two
// bytes each, with one NUL per list string; a byte value's bytes). SetValue,
// CreateSubKey and a writable open given a name or value beyond them throw
// ArgumentException; reads find nothing there.
//
// Errors are never taken for absence: a registry that cannot be read (no
// right to it: UnauthorizedAccessException; damaged, or an interrupted write
// that awaits recovery: IO::IOException) throws, naming its file. Only a
// machine registry that nobody has written yet reads as empty.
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
