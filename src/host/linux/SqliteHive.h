#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "host/RegistryHive.h"

namespace Halden::Qm::System::Host {

// A registry hive kept in one SQLite database file (the schema is described in
// docs/registry.md). A writable hive opens an existing file at construction and
// throws HostError (AccessDenied) when this process may not write it or its
// journal. A read-only hive whose file does not exist (yet) reads as an empty
// hive and opens the file once it appears.
//
// One object serves many threads, one operation at a time. Its connection
// belongs to the process that made it: after a fork the child's first
// operation opens a connection of its own and leaves the parent's untouched.
// Hives are normally had from the environment (Environment::OpenHive), which
// shares one per file and access; constructing one directly gives a private
// connection (tests look at a file through a fresh one this way).
class SqliteHive final : public RegistryHive {
public:
    // beforeOpen, when given, runs each time this process opens a connection to
    // the file (a read-only hive: once the file is there), a check that throws
    // to refuse it.
    //
    // published: other users read the hive from the copy its owner publishes
    // (HiveSnapshot.h). A writable hive then publishes the copy after each
    // commit, before the write returns, and at its opening when the copy is
    // not current; a read-only hive of a process that is neither root nor the
    // file's owner reads the copy, and a new one from the next operation on.
    SqliteHive(std::filesystem::path file, bool writable, std::function<void()> beforeOpen = {},
               bool published = false);
    ~SqliteHive() override;
    SqliteHive(const SqliteHive&) = delete;
    SqliteHive& operator=(const SqliteHive&) = delete;

    bool KeyExists(std::u16string_view keyPath) const override;
    void CreateKey(std::u16string_view keyPath) override;
    std::optional<RegistryData> GetValue(std::u16string_view keyPath,
                                         std::u16string_view name) const override;
    void SetValue(std::u16string_view keyPath, std::u16string_view name, const RegistryData& data) override;
    bool DeleteValue(std::u16string_view keyPath, std::u16string_view name) override;
    std::vector<std::u16string> SubKeyNames(std::u16string_view keyPath) const override;
    std::vector<std::u16string> ValueNames(std::u16string_view keyPath) const override;

    // PRAGMA integrity_check's answer ("ok" for a sound file; "ok" for a
    // read-only hive without a file).
    std::u16string CheckIntegrity() const;
    const std::filesystem::path& File() const noexcept { return m_file; }

private:
    struct Connection;

    // This process's connection, opened when missing (null while a read-only
    // hive has no file), its lock waits ending at lockDeadline. Called with
    // m_mutex held.
    Connection* connection(std::chrono::steady_clock::time_point lockDeadline) const;
    std::unique_ptr<Connection> openConnection() const;
    // Whether a connection that reads for another user still reads the copy
    // it should: the one published last, or the hive while there is none.
    bool readsCurrentCopy(const Connection& connection) const;
    template <typename Result, typename Body> Result reading(Body&& body) const;
    template <typename Body> void writing(Body&& body);
    std::vector<std::u16string> namesBelow(std::u16string_view keyPath, bool subKeys) const;

    std::filesystem::path m_file;
    bool m_writable;
    bool m_published;
    std::function<void()> m_beforeOpen;
    mutable std::mutex m_mutex;
    mutable std::unique_ptr<Connection> m_connection;
};

} // namespace Halden::Qm::System::Host
