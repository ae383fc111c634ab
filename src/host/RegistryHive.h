#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Halden::Qm::System::Host {

// Registry value kinds, numbered as the registry numbers them.
enum class RegistryValueKind : std::uint32_t {
    String = 1,     // REG_SZ
    Bytes = 3,      // REG_BINARY
    Number = 4,     // REG_DWORD
    StringList = 7, // REG_MULTI_SZ
};

// One typed registry value.
using RegistryData =
    std::variant<std::u16string, std::uint32_t, std::vector<std::u16string>, std::vector<std::uint8_t>>;
RegistryValueKind KindOf(const RegistryData& data) noexcept;

// The registry's limits, in UTF-16 code units and bytes. A hive refuses to
// write anything beyond them (HostError InvalidArgument); reads find nothing
// there. The writer service checks the same before it writes.
inline constexpr std::size_t kMaxKeyNameUnits = 255; // one segment of a key path
inline constexpr std::size_t kMaxKeyDepth = 512;     // segments of a key path
inline constexpr std::size_t kMaxValueNameUnits = 16'383;
inline constexpr std::size_t kMaxValueBytes = 16 * 1024 * 1024; // 16 MiB

// The size of a value's data in bytes, as the registry counts it and the hive
// stores it: a string's UTF-16 code units (no terminator) or a string list's
// (each string and its NUL) at two bytes each, the bytes of a byte value, 4
// for a number.
std::uint64_t DataSize(const RegistryData& data) noexcept;

// Why a key path, value name or value's data lies beyond the limits above (a
// sentence that names the offending name, shortened), or nothing when it is
// within them.
std::optional<std::string> KeyPathProblem(std::u16string_view keyPath);
std::optional<std::string> ValueNameProblem(std::u16string_view name);
std::optional<std::string> DataProblem(const RegistryData& data);

// One registry hive: an SQLite database of keys and typed values. Key paths are
// backslash-separated below the hive's root ("Software\Halden Corporation");
// empty segments are ignored. Key and value names compare under Unicode simple
// case folding and keep the case they were created with. Every write is one
// transaction (atomic and durable); many processes may read and write one hive
// at once, waits for another writer are bounded and never surface as "database
// is locked". One hive object serves many threads.
//
// Failures throw HostError naming the hive's file: AccessDenied (no right to
// read or write the file, or a write through a hive opened read-only),
// NoSpace, Corrupt (not a hive, or another schema version), Busy (locked by
// other processes past the bounded wait), InvalidArgument (a write of a name
// or value beyond the limits above), IoFailure (everything else: an
// interrupted write waiting for recovery, a symbolic link or a directory at
// the hive's path). A hive is never "absent" because of a failure: only a
// hive opened read-only whose file does not exist yet reads as an empty hive,
// and it is never created by the reader. The root (the empty path) always
// exists.
// Files, schema and permissions are described in docs/registry.md.
class RegistryHive {
public:
    // The open hives are shared by the whole process (Environment::OpenHive);
    // these forward to Environment::Current().
    //
    // The machine hive (HKEY_LOCAL_MACHINE; HKEY_CLASSES_ROOT is its
    // Software\Classes view): <prefix>/registry/machine.db. Opened read-only
    // unless writable; opening it writable requires the right to write the file.
    static std::shared_ptr<RegistryHive> OpenMachine(bool writable);
    // The calling user's private hive (HKEY_CURRENT_USER), opened writable:
    // created on first use and readable and writable by that user only.
    // (Environment::OpenHive(HiveName::User, false) reads it without making it.)
    static std::shared_ptr<RegistryHive> OpenUser();
    // A hive in a given file (the writer service and tests). Opened writable, a
    // missing file is created with mode 0644 (its directory must exist).
    static std::shared_ptr<RegistryHive> OpenFile(const std::filesystem::path& file, bool writable);
    static std::filesystem::path MachineHiveFile();

    virtual ~RegistryHive() = default;

    virtual bool KeyExists(std::u16string_view keyPath) const = 0;
    // Creates the key and every missing parent.
    virtual void CreateKey(std::u16string_view keyPath) = 0;
    // Nothing when the key or the value is absent.
    virtual std::optional<RegistryData> GetValue(std::u16string_view keyPath,
                                                 std::u16string_view name) const = 0;
    // Creates the key when missing, then writes the value (replacing one of any kind).
    virtual void SetValue(std::u16string_view keyPath, std::u16string_view name,
                          const RegistryData& data) = 0;
    virtual bool DeleteValue(std::u16string_view keyPath, std::u16string_view name) = 0;
    // Names as created, in no promised order; empty when the key is absent.
    virtual std::vector<std::u16string> SubKeyNames(std::u16string_view keyPath) const = 0;
    virtual std::vector<std::u16string> ValueNames(std::u16string_view keyPath) const = 0;
};

} // namespace Halden::Qm::System::Host
