#pragma once

#include <filesystem>

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

class SqliteDatabase;

// A hive that every user reads (the machine hive) is private to its owner, so
// that no other user can open it and hold a lock its writers need. Other users
// read a copy of it instead, which the owner publishes after each commit: a
// byte copy made under a read lock, synced, and renamed over the last one, so
// a reader opens either the old copy or the new one, whole. Readers open the
// copy without locks, and a writer never waits for them.
//
//   <hive>-snapshot   0644, owned by its publisher (the hive's owner or root)
//
// The copy carries the hive's own header, whose change counter SQLite advances
// with every commit: a copy whose header and size are the hive's holds the
// hive's content.

// The published copy of a hive.
std::filesystem::path SnapshotFile(const std::filesystem::path& hive);

// Publishes the hive's current content. live must hold a read transaction (or
// the write lock), so that no commit changes the file while it is copied.
// Throws HostError naming the hive.
void PublishSnapshot(SqliteDatabase& live);

// Whether the published copy holds what live holds (same header and size), to
// be asked under live's read lock. A missing, foreign or damaged copy is not
// current.
bool IsSnapshotCurrent(SqliteDatabase& live);

// Whether a reader may take snapshot for the copy of the hive whose status is
// hive: a regular file that only the hive's owner or root could have written,
// beside a hive that is a regular file itself (anything else at the hive's
// path is reported by opening it).
bool IsTrustedSnapshot(const FileStatus& snapshot, const FileStatus& hive);

// Takes group and other permissions away from the hive and its journal (a hive
// made before copies were published was readable by all). Acts on the files
// it opened, never through a link, and leaves a file with other links alone.
void CloseHiveToOthers(const std::filesystem::path& hive);

} // namespace Halden::Qm::System::Host
