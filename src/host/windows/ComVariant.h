#pragma once

#include <windows.h>

#include <oaidl.h>

#include "host/ComTypes.h"
#include "host/windows/ComPointers.h"

namespace Halden::Qm::System::Host::Windows {

// The registry writer's value argument between the library's Variant and a
// COM VARIANT. The forms: VT_BSTR (a BSTR of every unit, embedded NULs kept),
// VT_UI4, VT_ARRAY|VT_BSTR and VT_ARRAY|VT_UI1 (one-dimensional SAFEARRAYs
// with lower bound 0, elements in order, empty ones of no elements) and
// VT_ERROR (its scode).

// Fills target (cleared first) with value. S_OK when target holds it;
// E_OUTOFMEMORY when a string or array could not be allocated: target then
// holds VT_ERROR with E_OUTOFMEMORY, the form the library gives the writer
// for a value it could not build; E_INVALIDARG for a type that is none of
// the five forms (or a size COM cannot count), target left VT_EMPTY.
HRESULT ToComVariant(const Variant& value, UniqueVariant& target) noexcept;

// The reverse, for what arrives from the other side of the interface: S_OK
// with result set; E_INVALIDARG for any other type (VT_BYREF included), a
// missing array, an array of other than one dimension or with a lower bound
// other than 0, or one whose elements are not of the type it claims;
// E_OUTOFMEMORY when the copy could not be made. result is untouched on
// failure.
HRESULT FromComVariant(const VARIANT& value, Variant& result) noexcept;

} // namespace Halden::Qm::System::Host::Windows
