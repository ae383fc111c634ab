#pragma once

// Symbols of the library's public surface. The library is built with hidden
// visibility, so only what carries this mark is reachable by clients (and the
// exception classes need it for their type information to match across
// modules). On Windows the mark exports from Standard.dll while the library is
// built (HALDEN_QM_BUILDING) and imports from it in a client.
#if defined(_WIN32)
#if defined(HALDEN_QM_BUILDING)
#define HALDEN_QM_EXPORT __declspec(dllexport)
#else
#define HALDEN_QM_EXPORT __declspec(dllimport)
#endif
#else
#define HALDEN_QM_EXPORT __attribute__((visibility("default")))
#endif
