#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "host/Environment.h"

namespace Halden::Qm::System::Host {

class RegistryHive;
class SqliteHive;

// The open hives of one environment: one connection (with its prepared
// statements) per hive file and access, shared by every caller of the process.
// Safe across threads. A connection is opened again when its file was replaced
// (another device, inode, owner or mode at the path), and after a fork the
// child opens its own, never touching the parent's.
class HiveCache {
public:
    HiveCache();
    ~HiveCache();
    HiveCache(const HiveCache&) = delete;
    HiveCache& operator=(const HiveCache&) = delete;

    // The hive in file, opened read-only or writable. prepare, when given, runs
    // before the file is (re)opened: for a writable hive it makes the file and
    // its directories; for a read-only one it only checks (it makes nothing)
    // and runs again whenever the hive opens a file that appeared later. A
    // writable hive throws HostError (AccessDenied) when this process may not
    // write the file; a failed open is tried again by the next call.
    // published: other users read the hive from the copy its owner publishes
    // (SqliteHive).
    std::shared_ptr<RegistryHive> Open(const std::filesystem::path& file, bool writable,
                                       const std::function<void()>& prepare = {}, bool published = false);

private:
    struct Entry {
        std::filesystem::path file;
        bool writable = false;
        bool published = false;
        FileStatus identity;
        std::uint64_t generation = 0;
        std::shared_ptr<SqliteHive> hive;
    };

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// Hive work in progress on this thread: SQLite calls on a hive connection, or
// the hive cache's bookkeeping. fork() waits until no thread is inside such a
// scope, so that a child never inherits a connection in the middle of a
// transaction, or SQLite's or the hives' mutexes held by a thread it does not
// have. A fork therefore waits for hive operations in progress, lock waits
// included. Scopes nest on one thread.
class HiveWork {
public:
    HiveWork() noexcept;
    ~HiveWork();
    HiveWork(const HiveWork&) = delete;
    HiveWork& operator=(const HiveWork&) = delete;

private:
    bool m_entered;
    std::uint64_t m_generation;
};

// How many forks lie between the process that started the program and this
// one. A connection made under another count belongs to a parent process.
std::uint64_t ForkGeneration() noexcept;

// Keeps what a parent process left (a connection the child must neither use nor
// close) for the rest of the process's life, untouched.
void KeepForever(std::shared_ptr<void> leftover);

} // namespace Halden::Qm::System::Host
