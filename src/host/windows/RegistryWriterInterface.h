#pragma once

// The registry writer's COM contract, as the IDL compiler generated it from
// src/host/windows/idl/RegistryWriter.idl: the one description the library's
// client and the writer's server (standard-regwriter.exe) both use.
#include <windows.h>

#include <oaidl.h>
#include <unknwn.h>

#include <RegistryWriter.h>

namespace Halden::Qm::System::Host::Windows {

// Slots 0-2 are IUnknown's; 3 CreateLocalMachineKey, 4 reserved,
// 5 SetLocalMachineValue, 6 reserved, 7 CreateClassesRootKey, 8 reserved,
// 9 SetClassesRootValue. The strings are the caller's (the callee copies what
// it keeps); the VARIANT is passed by value and cleared by the caller after
// the call. Its forms: VT_BSTR, VT_UI4, VT_ARRAY|VT_BSTR and VT_ARRAY|VT_UI1
// (one dimension, lower bound 0), or VT_ERROR with the scode of a value the
// caller could not build.
using ::IQmRsRegistryWriter;
// {CFFF4831-546C-4FC1-BF11-EBF95970EE0F}
using ::CLSID_QmRsRegistryWriter;
// {07E9002B-0573-40C4-9FBF-C36F5D38D492}
using ::IID_IQmRsRegistryWriter;
// The type library the server carries as its resource 1.
using ::LIBID_QmRsRegistryWriterLib;

} // namespace Halden::Qm::System::Host::Windows
