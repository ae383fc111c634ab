#pragma once

#include <windows.h>

#include <string>

namespace Halden::Qm::System::Host::Windows {

// The KERNEL32 calls of Windows Vista and later that the library makes. None
// of them is among the library's imports, so that it loads on Windows XP:
// each is looked up when called, and where the system lacks it the call is
// made the Windows XP way, to the same effect.
//
// Newest takes the Vista call where the system has it; WindowsXp always takes
// the older way (so that both can be compared on one system).
enum class KernelWay { Newest, WindowsXp };

// CreateMutexExW asking only for the rights a wait and a release need; before
// Vista CreateMutexW, and OpenMutexW with those rights where a mutex made
// first by another program grants no more. Null, with the last error set,
// when neither gives a handle; ERROR_ALREADY_EXISTS tells of an existing one.
HANDLE CreateNamedMutex(const wchar_t* name, KernelWay way = KernelWay::Newest) noexcept;

// The name of a locale id ("ja-JP"; "ja" for a language's neutral id):
// LCIDToLocaleName, before Vista the ISO 639 and ISO 3166 codes of the id.
// Empty for an id the system does not know.
std::wstring LocaleNameOfLcid(LCID lcid, KernelWay way = KernelWay::Newest);

// The user's default locale by name: GetUserDefaultLocaleName, before Vista
// the name of GetUserDefaultLCID's id. Empty when the system gives none.
std::wstring UserDefaultLocaleName(KernelWay way = KernelWay::Newest);

// The locale id of a name, neutral names ("ja") allowed: LocaleNameToLCID,
// before Vista the system's locale whose ISO codes the name holds (the empty
// name: the invariant locale). 0, or an id
// of no language, for a name the system does not know.
LCID LcidOfLocaleName(const std::wstring& name, KernelWay way = KernelWay::Newest) noexcept;

// Marks an open file for deletion at its last close, or takes the mark back
// (the handle needs DELETE): SetFileInformationByHandle, before Vista the
// same request through NtSetInformationFile. False, with the last error set,
// when refused.
bool MarkForDeletion(HANDLE file, bool deleted, KernelWay way = KernelWay::Newest) noexcept;

} // namespace Halden::Qm::System::Host::Windows
