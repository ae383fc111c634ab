#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Halden::Qm::System::Host {

// Another connection held its lock for longer than the busy wait. Callers that
// can repeat their whole transaction catch it; it never leaves the host layer.
class SqliteBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement. Failures throw SqliteBusy, System::UnauthorizedAccessException
// (writing without the right) or System::IO::IOException (everything else).
class SqliteStatement {
public:
    enum class ColumnKind { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

    explicit SqliteStatement(sqlite3_stmt* statement) noexcept : m_statement(statement) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
    void BindText(int index, std::u16string_view text);
    void BindInteger(int index, std::int64_t value);
    void BindBlob(int index, std::span<const std::uint8_t> bytes);

    // True while a result row is ready.
    bool Step();
    // Ends the statement's use (releasing what it holds) and clears its parameters.
    void Reset() noexcept;

    // Columns are numbered from 0.
    ColumnKind KindOfColumn(int column) const;
    std::int64_t ColumnInteger(int column) const;
    std::u16string ColumnText(int column) const;
    std::vector<std::uint8_t> ColumnBlob(int column) const;

private:
    void check(int result) const;

    sqlite3_stmt* m_statement;
};

// Resets a statement when the scope ends, so that a statement left half-read by
// an early return or an exception never keeps its lock on the database.
class StatementScope {
public:
    explicit StatementScope(SqliteStatement& statement) noexcept : m_statement(statement) {}
    ~StatementScope() { m_statement.Reset(); }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    SqliteStatement& m_statement;
};

// One connection to an SQLite database file.
class SqliteDatabase {
public:
    // Opens an existing file (never creates one and never follows a symbolic
    // link). The connection can write when the operating system lets this
    // process write the file, else it reads only (see IsReadOnly). Lock waits
    // last at most busyWaitMilliseconds before SqliteBusy is thrown.
    static SqliteDatabase Open(const std::filesystem::path& file, int busyWaitMilliseconds);

    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs constant SQL text (one or more statements without parameters);
    // result rows are dropped.
    void Execute(const char* sql);
    // The statement stays prepared for repeated use.
    SqliteStatement Prepare(std::string_view sql);
    // The first column of the first row of constant SQL text (a pragma's answer).
    std::int64_t QueryInteger(const char* sql);
    std::u16string QueryText(const char* sql);

    bool IsReadOnly() const noexcept;
    bool InTransaction() const noexcept;
    std::int64_t LastInsertRowId() const noexcept;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t Changes() const noexcept;
    const std::filesystem::path& File() const noexcept { return m_file; }

private:
    SqliteDatabase(sqlite3* database, std::filesystem::path file) noexcept;
    void check(int result) const;

    sqlite3* m_database;
    std::filesystem::path m_file;
};

// A write transaction: BEGIN IMMEDIATE at construction, so that the write lock
// is taken before anything is read and two writers never deadlock; rolled back
// unless Commit was reached.
class WriteTransaction {
public:
    explicit WriteTransaction(SqliteDatabase& database);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void Commit();

private:
    SqliteDatabase& m_database;
};

// A read transaction: one consistent view for several statements.
class ReadTransaction {
public:
    explicit ReadTransaction(SqliteDatabase& database);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    SqliteDatabase& m_database;
};

} // namespace Halden::Qm::System::Host
