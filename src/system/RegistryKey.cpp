/*
 * Every registry operation here, the constructor included, throws a SystemException with code and
 * context 0. The three noexcept accessors instead return a null root, the shared empty string and
 * false.
 */
#include "System/Win32/RegistryKey.h"

#include "System/Exception.h"

namespace Halden::Qm::System::Win32 {

// The registry hives are not built yet: every operation reports it.
struct RegistryKey::State {};

namespace {
// Marked noreturn, so the members that return bool or a pointer can end on this call without a
// return statement.
[[noreturn]] void notImplemented() { throw SystemException(String(u"not implemented"), 0, 0); }
} // namespace

RegistryKey::RegistryKey(HKEY, const String&, bool) { notImplemented(); }
RegistryKey::~RegistryKey() = default;
bool RegistryKey::GetValue(const String&, String&) const { notImplemented(); }
bool RegistryKey::GetValue(const String&, std::uint32_t&) const { notImplemented(); }
bool RegistryKey::GetValue(const String&, StringArray&) const { notImplemented(); }
bool RegistryKey::GetValue(const String&, Byte&) const { notImplemented(); }
void RegistryKey::SetValue(const String&, const String&) { notImplemented(); }
void RegistryKey::SetValue(const String&, std::uint32_t) { notImplemented(); }
void RegistryKey::SetValue(const String&, const StringArray&) { notImplemented(); }
void RegistryKey::SetValue(const String&, const Byte&) { notImplemented(); }
bool RegistryKey::OpenSubKey(const String&, bool) { notImplemented(); }
bool RegistryKey::CreateSubKey(const String&, bool) { notImplemented(); }
std::unique_ptr<StringArray> RegistryKey::GetSubKeyNames() const { notImplemented(); }
std::unique_ptr<StringArray> RegistryKey::GetValueNames() const { notImplemented(); }
// These accessors are noexcept, so they return fixed values instead of calling the throwing
// helper.
HKEY RegistryKey::GetRoot() const noexcept { return nullptr; }
const String& RegistryKey::GetPath() const noexcept { return String::Empty; }
bool RegistryKey::IsWritable() const noexcept { return false; }

} // namespace Halden::Qm::System::Win32
