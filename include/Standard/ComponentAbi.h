#pragma once

/* The binary interface of in-process components that the Standard library
 * activates: a shared object registered under
 * HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32 (its default value holds the
 * object's absolute path) exports StandardCreateInstance, which makes an object
 * of the class that offers the asked interface.
 *
 * An object is a pointer to a table of functions. Every table begins with the
 * three functions of StandardUnknownTable; an interface's own functions follow
 * in their order. Class and interface ids are passed as text in braces, upper
 * case: "{ED4A3480-A327-48CB-A1CF-FBCAEEC7E70D}". Results are HRESULTs
 * (0 = S_OK, 1 = S_FALSE, negative = failure). Plain C, so components may be
 * written in any language with a C interface.
 *
 * On Windows a component is a COM object activated by CoCreateInstance: the
 * same tables are its vtable, its functions use the COM calling convention
 * (STANDARD_COMPONENT_CALL, __stdcall on 32-bit x86) and QueryInterface takes
 * a pointer to the binary GUID in place of the text. */

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define STANDARD_COMPONENT_CALL __stdcall
#else
#define STANDARD_COMPONENT_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StandardUnknown StandardUnknown;

typedef struct StandardUnknownTable {
    int32_t(STANDARD_COMPONENT_CALL* QueryInterface)(StandardUnknown* self, const char* iid, void** object);
    uint32_t(STANDARD_COMPONENT_CALL* AddRef)(StandardUnknown* self);
    uint32_t(STANDARD_COMPONENT_CALL* Release)(StandardUnknown* self);
} StandardUnknownTable;

struct StandardUnknown {
    const StandardUnknownTable* table;
};

/* An interface whose first own function takes no arguments, as the
 * content-protection check {14AF8F3E-C3E4-4FE6-96D7-46B3051B7BB8} has it. */
typedef struct StandardQueryTable {
    StandardUnknownTable unknown;
    int32_t(STANDARD_COMPONENT_CALL* Query)(StandardUnknown* self);
} StandardQueryTable;

/* Makes an object of class clsid and stores its iid interface, holding one
 * reference, in *object. Returns S_OK, or a failure with *object set to null. */
typedef int32_t (*StandardCreateInstanceFunction)(const char* clsid, const char* iid, void** object);
#define STANDARD_CREATE_INSTANCE_SYMBOL "StandardCreateInstance"

#ifdef __cplusplus
}
#endif
