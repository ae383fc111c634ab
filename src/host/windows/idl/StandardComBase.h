#pragma once

// What StandardComBase.idl stands in for when the IDL compiler reads it: the
// SDK's own declarations of IUnknown, BSTR and VARIANT.
#include <windows.h>

#include <oaidl.h>
#include <unknwn.h>
