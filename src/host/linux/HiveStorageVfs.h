#pragma once

namespace Halden::Qm::System::Host {

// The name of the SQLite file system layer the hives are opened with,
// registered on the first call. It is SQLite's own "unix" layer, except that
// every write, truncation and sync of a database or its journal is handed to
// Environment::Current().RunStorageOperation, so a test environment can fail
// it. A failure the environment reports comes back to SQLite as SQLITE_FULL
// (ENOSPC, EDQUOT) or as the I/O error of the operation; the errno value is
// what the connection's sqlite3_system_errno then tells (EROFS, EACCES and
// EPERM read as "no right to write").
const char* HiveStorageVfs();

// Forgets the errno of an earlier storage failure on this thread; called before
// each call into SQLite, so that a failure without an errno is not given an old one.
void ClearStorageError() noexcept;

} // namespace Halden::Qm::System::Host
