#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Halden::Qm::System::Host {

// Another connection held its lock for longer than the busy wait. Callers that
// can repeat their whole transaction catch it; one that escapes is a HostError
// of kind Busy like any other.
class SqliteBusy : public HostError {
public:
    explicit SqliteBusy(const std::string& message) : HostError(HostErrorKind::Busy, message) {}
};

// One prepared statement. Failures throw HostError naming the database file:
// SqliteBusy for a lock wait that ran out, NoSpace for a full disk,
// AccessDenied for a write without the right, Corrupt for a damaged file,
// InvalidArgument for a text or blob over SQLite's size limit, IoFailure for
// everything else.
class SqliteStatement {
public:
    enum class ColumnKind { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

    // file names the database in messages and must outlive the statement.
    SqliteStatement(sqlite3_stmt* statement, const std::filesystem::path& file) noexcept
        : m_statement(statement), m_file(&file) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...); texts
    // and bytes are copied.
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
    // The blob without a copy: valid until the next Step or Reset.
    std::span<const std::uint8_t> ColumnBytes(int column) const;

private:
    void check(int result) const;

    sqlite3_stmt* m_statement;
    const std::filesystem::path* m_file;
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

// One connection to an SQLite database file, through the hives' storage layer
// (HiveStorageVfs). It serves one thread at a time (the caller serializes; the
// connection takes no mutex of its own). Failures throw as SqliteStatement's do.
class SqliteDatabase {
public:
    // Opens an existing regular file; never creates one. The file and its
    // journal are never followed through a symbolic link (a link there is
    // refused); links among the directories above are resolved. The
    // connection can write when the operating system lets this process write
    // the file, else it reads only (see IsReadOnly). Lock waits last at most
    // busyWaitMilliseconds before SqliteBusy is thrown.
    static SqliteDatabase Open(const std::filesystem::path& file, int busyWaitMilliseconds);
    // Opens a file that no one changes in place (a published copy, replaced
    // only by renaming a new one over it) for reading, without any lock:
    // nothing this connection does can hold up another process.
    static SqliteDatabase OpenImmutable(const std::filesystem::path& file);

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

    // The transaction statements, prepared once per connection.
    void Begin();          // a read transaction (deferred)
    void BeginImmediate(); // a write transaction, write lock taken at once
    void Commit();
    // Rolls back an open transaction; a failure leaves the journal for the
    // next opener to roll back.
    void RollbackQuietly() noexcept;

    // Changes whenever the file's content changed, by this connection or any
    // other, as of this connection's last read; a read ends the current view.
    std::uint32_t DataVersion() const noexcept;

    // How long lock waits last (defined with the busy handler).
    struct LockWait;
    // Lock waits end at the deadline even when a wait's own limit is further off.
    void SetLockDeadline(std::chrono::steady_clock::time_point deadline) noexcept;

    // The database file's bytes, read through the connection's own descriptor
    // (a descriptor of this process opened and closed beside it would drop the
    // connection's locks). Meant for a view held by a transaction.
    std::int64_t FileSize();
    void ReadFile(std::int64_t offset, std::span<std::uint8_t> into);

    bool IsReadOnly() const noexcept;
    bool InTransaction() const noexcept;
    std::int64_t LastInsertRowId() const noexcept;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t Changes() const noexcept;
    const std::filesystem::path& File() const noexcept { return *m_file; }

    // A HostError for a failure of something other than SQLite on this
    // database ("SQLite database <file>: <what>").
    [[noreturn]] void Fail(HostErrorKind kind, const std::string& what) const;

private:
    enum class Control { Begin, BeginImmediate, Commit, Rollback, Count };

    SqliteDatabase(sqlite3* database, std::filesystem::path file, std::unique_ptr<LockWait> wait);
    void check(int result) const;
    void run(Control control);
    void close() noexcept;

    sqlite3* m_database;
    // Kept on the heap so that statements may point at it across moves.
    std::unique_ptr<std::filesystem::path> m_file;
    // Kept on the heap: SQLite's busy handler holds its address.
    std::unique_ptr<LockWait> m_wait;
    std::optional<SqliteStatement> m_controls[static_cast<int>(Control::Count)];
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
