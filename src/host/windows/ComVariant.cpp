/*
 * Converts the registry writer's value argument between the library's Variant and a COM VARIANT,
 * in both directions. ToComVariant starts from a cleared target and fills in a string, a number,
 * an error code or a zero-based SAFEARRAY vector. If an allocation fails, outOfMemory turns the
 * target into VT_ERROR; if a size is too large or the type is unknown, invalid clears it.
 * FromComVariant first checks an incoming array's shape with isVector, then copies its elements
 * while ArrayData holds the array locked. It builds into a local Variant and assigns it to the
 * result only on success.
 */
#include "host/windows/ComVariant.h"

#include <windows.h>

#include <oleauto.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/windows/WideText.h"

namespace Halden::Qm::System::Host::Windows {

namespace {

// The library's variant types are COM's own numbers.
constexpr bool same(VarType ours, VARENUM com) noexcept {
    // Compares the two enums as ints, so the static_assert below can prove that the library's type
    // numbers can be switched on with COM's constants.
    return static_cast<int>(ours) == static_cast<int>(com);
}
static_assert(same(Host::VT_BSTR, ::VT_BSTR) && same(Host::VT_ERROR, ::VT_ERROR) &&
              same(Host::VT_UI1, ::VT_UI1) && same(Host::VT_UI4, ::VT_UI4) &&
              same(Host::VT_ARRAY, ::VT_ARRAY));

// Array tags combine VT_ARRAY with the element type, and are matched as whole values in both
// switches.
constexpr VARTYPE kTextArray = ::VT_ARRAY | ::VT_BSTR;
constexpr VARTYPE kByteArray = ::VT_ARRAY | ::VT_UI1;

// An array's elements, locked for the holder's lifetime, so that the array
// cannot be destroyed (VariantClear refuses a locked array) while in use.
class ArrayData {
public:
    explicit ArrayData(SAFEARRAY* array) noexcept : m_array(array) {
        // A failed lock leaves the holder empty, so the destructor does not unlock; callers test
        // operator bool.
        if (FAILED(::SafeArrayAccessData(array, &m_data))) {
            m_array = nullptr;
            m_data = nullptr;
        }
    }
    ~ArrayData() {
        if (m_array != nullptr) {
            ::SafeArrayUnaccessData(m_array);
        }
    }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;

    explicit operator bool() const noexcept { return m_array != nullptr; }
    template <typename Element> Element* Elements() const noexcept { return static_cast<Element*>(m_data); }

private:
    SAFEARRAY* m_array;
    void* m_data = nullptr;
};

// VariantClear first frees whatever was partly built, an array and any BSTRs already stored in it
// included, before the error form replaces it.
HRESULT outOfMemory(VARIANT& target) noexcept {
    ::VariantClear(&target);
    target.vt = ::VT_ERROR;
    target.scode = E_OUTOFMEMORY;
    return E_OUTOFMEMORY;
}

// Leaves the target VT_EMPTY.
HRESULT invalid(VARIANT& target) noexcept {
    ::VariantClear(&target);
    return E_INVALIDARG;
}

// A BSTR of every unit of text, or null when it cannot be made.
BSTR allocate(std::u16string_view text) noexcept {
    const auto wide = WideView(text);
    // Callers check fitsBstr before calling, so the cast does not cut the length.
    return ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

bool fitsBstr(const std::u16string& text) noexcept { return text.size() <= UINT_MAX; }

// The new array belongs to target at once, so that every way out frees it.
HRESULT toTextArray(const std::vector<std::u16string>& texts, VARIANT& target) noexcept {
    // SafeArrayCreateVector counts elements in a ULONG.
    if (texts.size() > ULONG_MAX) {
        return invalid(target);
    }
    SAFEARRAY* array = ::SafeArrayCreateVector(::VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    if (array == nullptr) {
        return outOfMemory(target);
    }
    // The array belongs to target before it is filled, so the VariantClear in outOfMemory or
    // invalid destroys it together with every string already stored.
    target.vt = kTextArray;
    target.parray = array;
    HRESULT result = S_OK;
    {
        // Scoped so the lock is released before any failure path clears target, since VariantClear
        // refuses a locked array.
        const ArrayData data(array);
        if (!data) {
            result = E_OUTOFMEMORY;
        }
        // Stops at the first failure; slots not yet reached keep the null the new array starts
        // with.
        for (std::size_t index = 0; result == S_OK && index < texts.size(); ++index) {
            if (!fitsBstr(texts[index])) {
                result = E_INVALIDARG;
            } else if ((data.Elements<BSTR>()[index] = allocate(texts[index])) == nullptr) {
                result = E_OUTOFMEMORY;
            }
        }
    }
    // A string too long for a BSTR leaves target VT_EMPTY; any other failure is an allocation
    // failure.
    if (result == E_INVALIDARG) {
        return invalid(target);
    }
    return result == S_OK ? S_OK : outOfMemory(target);
}

HRESULT toByteArray(const std::vector<std::uint8_t>& bytes, VARIANT& target) noexcept {
    if (bytes.size() > ULONG_MAX) {
        return invalid(target);
    }
    SAFEARRAY* array = ::SafeArrayCreateVector(::VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (array == nullptr) {
        return outOfMemory(target);
    }
    target.vt = kByteArray;
    target.parray = array;
    {
        const ArrayData data(array);
        if (data) {
            // An empty vector copies nothing and still gives a valid zero-length array.
            std::copy(bytes.begin(), bytes.end(), data.Elements<std::uint8_t>());
            return S_OK;
        }
    }
    return outOfMemory(target);
}

std::u16string textOf(BSTR text) {
    // A null BSTR is COM's empty string; the length is the BSTR's own, so
    // embedded NULs are kept.
    return text == nullptr ? std::u16string() : FromWide(std::wstring_view(text, ::SysStringLen(text)));
}

// Whether array is a vector of elements of type element: one dimension,
// lower bound 0, elements of that type and size. count is its length.
bool isVector(SAFEARRAY* array, VARTYPE element, UINT elementSize, ULONG& count) noexcept {
    // The element size is checked along with the type, so the BSTR indexing in fromTextArray reads
    // whole elements.
    if (array == nullptr || ::SafeArrayGetDim(array) != 1 || ::SafeArrayGetElemsize(array) != elementSize) {
        return false;
    }
    LONG lower = -1;
    VARTYPE type = ::VT_EMPTY;
    if (FAILED(::SafeArrayGetLBound(array, 1, &lower)) || lower != 0 ||
        FAILED(::SafeArrayGetVartype(array, &type)) || type != element) {
        return false;
    }
    // Exactly one dimension was checked, so rgsabound[0] is its bound.
    count = array->rgsabound[0].cElements;
    return true;
}

HRESULT fromTextArray(SAFEARRAY* array, std::vector<std::u16string>& texts) {
    ULONG count = 0;
    if (!isVector(array, ::VT_BSTR, sizeof(BSTR), count)) {
        return E_INVALIDARG;
    }
    // Locking also keeps the array from being destroyed while it is being copied.
    const ArrayData data(array);
    if (!data) {
        return E_INVALIDARG;
    }
    texts.reserve(count);
    for (ULONG index = 0; index < count; ++index) {
        texts.push_back(textOf(data.Elements<BSTR>()[index]));
    }
    return S_OK;
}

HRESULT fromByteArray(SAFEARRAY* array, std::vector<std::uint8_t>& bytes) {
    ULONG count = 0;
    if (!isVector(array, ::VT_UI1, 1, count)) {
        return E_INVALIDARG;
    }
    const ArrayData data(array);
    if (!data) {
        return E_INVALIDARG;
    }
    const auto* elements = data.Elements<const std::uint8_t>();
    bytes.assign(elements, elements + count);
    return S_OK;
}

} // namespace

HRESULT ToComVariant(const Variant& value, UniqueVariant& target) noexcept {
    // Receive clears the previous contents, so each early return starts from VT_EMPTY.
    VARIANT& out = *target.Receive();
    switch (value.vt) {
    case Host::VT_BSTR:
        if (!fitsBstr(value.text)) {
            return E_INVALIDARG;
        }
        out.bstrVal = allocate(value.text);
        // vt is set only after the allocation succeeds, so a null bstrVal is never tagged VT_BSTR.
        if (out.bstrVal == nullptr) {
            return outOfMemory(out);
        }
        out.vt = ::VT_BSTR;
        return S_OK;
    case Host::VT_UI4:
        out.vt = ::VT_UI4;
        out.ulVal = value.number;
        return S_OK;
    case Host::VT_ERROR:
        out.vt = ::VT_ERROR;
        out.scode = value.scode;
        return S_OK;
    case kTextArray:
        return toTextArray(value.texts, out);
    case kByteArray:
        return toByteArray(value.bytes, out);
    default:
        return E_INVALIDARG;
    }
}

HRESULT FromComVariant(const VARIANT& value, Variant& result) noexcept {
    try {
        // Building into a local keeps result unchanged on failure; a bad_alloc raised while
        // copying strings or vectors becomes E_OUTOFMEMORY.
        Variant converted;
        HRESULT status = S_OK;
        switch (value.vt) {
        case ::VT_BSTR:
            converted.text = textOf(value.bstrVal);
            break;
        case ::VT_UI4:
            converted.number = value.ulVal;
            break;
        case ::VT_ERROR:
            converted.scode = value.scode;
            break;
        case kTextArray:
            status = fromTextArray(value.parray, converted.texts);
            break;
        case kByteArray:
            status = fromByteArray(value.parray, converted.bytes);
            break;
        default:
            return E_INVALIDARG;
        }
        if (FAILED(status)) {
            return status;
        }
        // The tag is copied as it came, which is valid because each accepted tag equals the
        // library's number for it.
        converted.vt = value.vt;
        result = std::move(converted);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace Halden::Qm::System::Host::Windows
