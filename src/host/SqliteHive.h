#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

#include "host/RegistryHive.h"
#include "host/SqliteDatabase.h"

namespace Halden::Qm::System::Host {

// A registry hive kept in one SQLite database file (the schema is described in
// docs/registry.md). A writable hive opens an existing file and throws
// System::UnauthorizedAccessException when this process may not write it. A
// read-only hive whose file does not exist (yet) reads as an empty hive and
// opens the file once it appears.
//
// One object serves one thread at a time; each process (and each side of a
// fork) opens its own.
class SqliteHive final : public RegistryHive {
public:
    SqliteHive(std::filesystem::path file, bool writable);
    ~SqliteHive() override;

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

private:
    enum class Query {
        FindKey,
        InsertKey,
        FindValue,
        UpsertValue,
        DeleteValue,
        SubKeyNames,
        ValueNames,
        Count
    };

    bool readable() const;
    void requireWritable() const;
    // Prepared on first use and kept for the connection's life.
    SqliteStatement& statement(Query query) const;
    void createSchema();
    template <typename Operation> auto retrying(Operation&& operation) const;
    // Nothing (Result{}) while the file or its schema does not exist yet.
    template <typename Result, typename Body> Result reading(Body&& body) const;
    template <typename Body> void writing(Body&& body);
    std::vector<std::u16string> namesBelow(std::u16string_view keyPath, bool subKeys) const;
    std::optional<std::int64_t> findKey(std::u16string_view keyPath) const;
    std::int64_t makeKey(std::u16string_view keyPath);

    std::filesystem::path m_file;
    bool m_writable;
    mutable std::optional<SqliteDatabase> m_database;
    mutable bool m_hasSchema = false;
    // After m_database, so that the statements are finalized first.
    mutable std::array<std::optional<SqliteStatement>, static_cast<std::size_t>(Query::Count)> m_statements;
};

} // namespace Halden::Qm::System::Host
