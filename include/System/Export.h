#pragma once

// Symbols of the library's public surface. The library is built with hidden
// visibility, so only what carries this mark is reachable by clients (and the
// exception classes need it for their type information to match across modules).
#define HALDEN_QM_EXPORT __attribute__((visibility("default")))
