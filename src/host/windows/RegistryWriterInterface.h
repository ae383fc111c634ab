#pragma once

#include <windows.h>

#include <oaidl.h>
#include <unknwn.h>

namespace Halden::Qm::System::Host::Windows {

// The registry writer's COM contract. This declaration is what the writer's
// local server implements and what the library calls: the slot order, the
// calling convention and the two ids below must never change, since client
// and server are built and shipped apart.

// {CFFF4831-546C-4FC1-BF11-EBF95970EE0F}
inline constexpr CLSID CLSID_QmRsRegistryWriter = {
    0xCFFF4831, 0x546C, 0x4FC1, {0xBF, 0x11, 0xEB, 0xF9, 0x59, 0x70, 0xEE, 0x0F}};
// {07E9002B-0573-40C4-9FBF-C36F5D38D492}
inline constexpr IID IID_IQmRsRegistryWriter = {
    0x07E9002B, 0x0573, 0x40C4, {0x9F, 0xBF, 0xC3, 0x6F, 0x5D, 0x38, 0xD4, 0x92}};

// Slots 0-2 are IUnknown's. The strings are the caller's (the callee copies
// what it keeps); the VARIANT is passed by value and cleared by the caller
// after the call. Its forms: VT_BSTR, VT_UI4, VT_ARRAY|VT_BSTR and
// VT_ARRAY|VT_UI1 (one dimension, lower bound 0), or VT_ERROR with the scode
// of a value the caller could not build.
class IQmRsRegistryWriter : public IUnknown {
public:
    // Slot 3.
    virtual HRESULT STDMETHODCALLTYPE CreateLocalMachineKey(BSTR keyPath) = 0;
    // Slot 4: the server's; this library never calls it. Declared only to keep
    // the later slots in place.
    virtual HRESULT STDMETHODCALLTYPE ReservedSlot4() = 0;
    // Slot 5.
    virtual HRESULT STDMETHODCALLTYPE SetLocalMachineValue(BSTR keyPath, BSTR valueName, VARIANT value) = 0;
    // Slot 6: reserved as slot 4.
    virtual HRESULT STDMETHODCALLTYPE ReservedSlot6() = 0;
    // Slot 7.
    virtual HRESULT STDMETHODCALLTYPE CreateClassesRootKey(BSTR keyPath) = 0;
    // Slot 8: reserved as slot 4.
    virtual HRESULT STDMETHODCALLTYPE ReservedSlot8() = 0;
    // Slot 9.
    virtual HRESULT STDMETHODCALLTYPE SetClassesRootValue(BSTR keyPath, BSTR valueName, VARIANT value) = 0;
};

} // namespace Halden::Qm::System::Host::Windows
