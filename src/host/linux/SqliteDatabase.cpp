#include "host/linux/SqliteDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "host/Environment.h"
#include "host/linux/HiveStorageVfs.h"

namespace Halden::Qm::System::Host {

namespace {

// The kind an I/O failure reports: the errno behind it tells a refused or full
// disk from a failing one.
HostErrorKind kindOfSystemError(int primary, int error) {
    if (error == 0) {
        return HostErrorKind::IoFailure;
    }
    const HostErrorKind kind = KindOfErrno(error);
    switch (kind) {
    case HostErrorKind::AccessDenied:
    case HostErrorKind::NoSpace:
        return kind;
    case HostErrorKind::NotFound:
        return primary == SQLITE_CANTOPEN ? kind : HostErrorKind::IoFailure;
    default:
        return HostErrorKind::IoFailure;
    }
}

// Throws the HostError that a failed result of the connection stands for; the
// message always names the database file.
[[noreturn]] void throwFailure(sqlite3* database, int result, const std::filesystem::path& file) {
    const int primary = result & 0xFF;
    std::string detail = database != nullptr ? sqlite3_errmsg(database) : sqlite3_errstr(result);
    int systemError = 0;
    if (database != nullptr && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)) {
        systemError = sqlite3_system_errno(database);
        if (systemError != 0) {
            detail += std::string(" (") + std::strerror(systemError) + ")";
        }
    }
    const std::string message = "SQLite database " + file.string() + ": " + detail;
    switch (primary) {
    case SQLITE_BUSY:
        throw SqliteBusy(message);
    case SQLITE_FULL:
        throw HostError(HostErrorKind::NoSpace, message);
    case SQLITE_READONLY:
        if (result == SQLITE_READONLY_ROLLBACK) {
            // A writer died mid-transaction and only a process that may write
            // the file can roll its journal back.
            throw HostError(HostErrorKind::IoFailure, message +
                                                          " (an interrupted write waits for recovery by "
                                                          "a process that may write the file)");
        }
        throw HostError(HostErrorKind::AccessDenied, message);
    case SQLITE_PERM:
    case SQLITE_AUTH:
        throw HostError(HostErrorKind::AccessDenied, message);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw HostError(HostErrorKind::Corrupt, message);
    case SQLITE_TOOBIG:
        throw HostError(HostErrorKind::InvalidArgument, message);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        throw HostError(kindOfSystemError(primary, systemError), message);
    default:
        throw HostError(HostErrorKind::IoFailure, message);
    }
}

const char16_t* nonNull(std::u16string_view text) noexcept {
    return text.data() != nullptr ? text.data() : u"";
}

// What SQLite must not be handed at path: a symbolic link (the unix layer
// would follow it), or anything but a regular file. Nothing when it is fine;
// a missing path is the caller's to decide.
const char* unfitEntry(const FileStatus& status) noexcept {
    switch (status.type) {
    case FileStatus::Type::Missing:
    case FileStatus::Type::Regular:
        return nullptr;
    case FileStatus::Type::Symlink:
        return "is a symbolic link, which a hive is never opened through";
    case FileStatus::Type::Directory:
        return "is a directory, not a database file";
    default:
        return "is not a regular file";
    }
}

// The database and its journal are checked before SQLite sees them, so that a
// refusal says what is wrong and names the file.
void checkEntries(const std::filesystem::path& file) {
    Environment& environment = Environment::Current();
    const FileStatus status = environment.Status(file, false);
    if (!status.Exists()) {
        throw HostError(HostErrorKind::NotFound, "SQLite database " + file.string() + ": does not exist");
    }
    if (const char* unfit = unfitEntry(status)) {
        throw HostError(HostErrorKind::IoFailure, "SQLite database " + file.string() + ": " + unfit);
    }
    const std::filesystem::path journal = file.string() + "-journal";
    if (const char* unfit = unfitEntry(environment.Status(journal, false))) {
        throw HostError(HostErrorKind::IoFailure, "SQLite database " + file.string() + ": its journal " +
                                                      journal.string() + " " + unfit);
    }
}

// The file in its directory with the directory's symbolic links resolved:
// SQLite's no-follow open refuses a link anywhere on the path, and a link among
// the directories (a home reached through one) is no threat to the hive. The
// file's own name is kept, so a link there is still refused.
std::filesystem::path withResolvedDirectory(const std::filesystem::path& file) {
    if (!file.has_parent_path()) {
        return file;
    }
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::canonical(file.parent_path(), error);
    // An unresolvable directory is left to SQLite, which reports it with the file.
    return error ? file : directory / file.filename();
}

// SQLite's own busy wait sleeps longer and longer (up to 100 ms at a time), so
// a process that writes again at once keeps winning the lock over one that
// sleeps. Short, even pauses give every waiter its chance.
int waitBriefly(void* state, int waitsSoFar);

// A file name as an SQLite URI: every byte but the unreserved ones and the
// slashes is percent-encoded, so no name can add a parameter.
std::string fileUri(const std::filesystem::path& file) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char character : file.native()) {
        const auto byte = static_cast<unsigned char>(character);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '/' || byte == '-' || byte == '_' || byte == '.' || byte == '~') {
            uri += character;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    return uri;
}

// SQLite takes int lengths for SQL text.
int sqlLength(std::string_view sql, const std::filesystem::path& file) {
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
        throw HostError(HostErrorKind::InvalidArgument,
                        "SQLite database " + file.string() + ": an SQL text over 2 GiB");
    }
    return static_cast<int>(sql.size());
}

} // namespace

// One lock wait lasts at most its limit, and never beyond the deadline of the
// operation it belongs to.
struct SqliteDatabase::LockWait {
    std::chrono::milliseconds limit;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point ends{};
};

namespace {

int waitBriefly(void* state, int waitsSoFar) {
    auto& wait = *static_cast<SqliteDatabase::LockWait*>(state);
    const auto now = std::chrono::steady_clock::now();
    if (waitsSoFar == 0) {
        wait.ends = wait.deadline - now > wait.limit ? now + wait.limit : wait.deadline;
    }
    if (now >= wait.ends) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

} // namespace

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_statement); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_file(other.m_file) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_file = other.m_file;
    }
    return *this;
}

void SqliteStatement::check(int result) const {
    if (result != SQLITE_OK) {
        throwFailure(sqlite3_db_handle(m_statement), result, *m_file);
    }
}

void SqliteStatement::BindText(int index, std::u16string_view text) {
    // An empty text still needs a pointer: a null one would bind SQL NULL. The
    // 64-bit binder takes any length; SQLite refuses one over its limit. SQLite
    // copies the text, so a caller may bind a temporary.
    check(sqlite3_bind_text64(m_statement, index, reinterpret_cast<const char*>(nonNull(text)),
                              static_cast<sqlite3_uint64>(text.size()) * sizeof(char16_t), SQLITE_TRANSIENT,
                              SQLITE_UTF16));
}

void SqliteStatement::BindInteger(int index, std::int64_t value) {
    check(sqlite3_bind_int64(m_statement, index, value));
}

void SqliteStatement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        check(sqlite3_bind_zeroblob(m_statement, index, 0));
        return;
    }
    check(sqlite3_bind_blob64(m_statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

bool SqliteStatement::Step() {
    ClearStorageError();
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // The failure is described first, then the statement is reset so that it
    // holds no lock while the exception travels.
    std::exception_ptr failure;
    try {
        throwFailure(sqlite3_db_handle(m_statement), result, *m_file);
    } catch (...) {
        failure = std::current_exception();
    }
    sqlite3_reset(m_statement);
    std::rethrow_exception(failure);
}

void SqliteStatement::Reset() noexcept {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

SqliteStatement::ColumnKind SqliteStatement::KindOfColumn(int column) const {
    return static_cast<ColumnKind>(sqlite3_column_type(m_statement, column));
}

std::int64_t SqliteStatement::ColumnInteger(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::u16string SqliteStatement::ColumnText(int column) const {
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_statement, column));
    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes16(m_statement, column));
    return text != nullptr ? std::u16string(text, bytes / sizeof(char16_t)) : std::u16string();
}

std::vector<std::uint8_t> SqliteStatement::ColumnBlob(int column) const {
    const auto bytes = ColumnBytes(column);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> SqliteStatement::ColumnBytes(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
    return data != nullptr ? std::span<const std::uint8_t>(data, bytes) : std::span<const std::uint8_t>();
}

SqliteDatabase SqliteDatabase::Open(const std::filesystem::path& file, int busyWaitMilliseconds) {
    checkEntries(file);
    const std::filesystem::path opened = withResolvedDirectory(file);
    sqlite3* database = nullptr;
    const char* vfs = HiveStorageVfs();
    ClearStorageError();
    // Without SQLITE_OPEN_CREATE: files are made by the caller with the mode it
    // chooses. The unix file system layer falls back to reading only when the
    // file is write-protected. No-follow refuses a link that appeared at the
    // file since it was checked.
    const int result = sqlite3_open_v2(
        opened.c_str(), &database,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, vfs);
    auto wait = std::make_unique<LockWait>(LockWait{std::chrono::milliseconds(busyWaitMilliseconds)});
    LockWait* const handlerState = wait.get();
    SqliteDatabase connection(database, file, std::move(wait));
    if (result != SQLITE_OK) {
        throwFailure(database, result, file);
    }
    sqlite3_extended_result_codes(database, 1);
    sqlite3_busy_handler(database, waitBriefly, handlerState);
    return connection;
}

SqliteDatabase SqliteDatabase::OpenImmutable(const std::filesystem::path& file) {
    checkEntries(file);
    const std::string uri = fileUri(withResolvedDirectory(file)) + "?immutable=1";
    sqlite3* database = nullptr;
    const char* vfs = HiveStorageVfs();
    ClearStorageError();
    const int result = sqlite3_open_v2(uri.c_str(), &database,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW |
                                           SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX,
                                       vfs);
    SqliteDatabase connection(database, file,
                              std::make_unique<LockWait>(LockWait{std::chrono::milliseconds(0)}));
    if (result != SQLITE_OK) {
        throwFailure(database, result, file);
    }
    sqlite3_extended_result_codes(database, 1);
    return connection;
}

SqliteDatabase::SqliteDatabase(sqlite3* database, std::filesystem::path file, std::unique_ptr<LockWait> wait)
    : m_database(database), m_file(std::make_unique<std::filesystem::path>(std::move(file))),
      m_wait(std::move(wait)) {}

SqliteDatabase::~SqliteDatabase() { close(); }

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr)), m_file(std::move(other.m_file)),
      m_wait(std::move(other.m_wait)) {
    for (int index = 0; index < static_cast<int>(Control::Count); ++index) {
        m_controls[index] = std::move(other.m_controls[index]);
        other.m_controls[index].reset();
    }
}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        close();
        m_database = std::exchange(other.m_database, nullptr);
        m_file = std::move(other.m_file);
        m_wait = std::move(other.m_wait);
        for (int index = 0; index < static_cast<int>(Control::Count); ++index) {
            m_controls[index] = std::move(other.m_controls[index]);
            other.m_controls[index].reset();
        }
    }
    return *this;
}

void SqliteDatabase::close() noexcept {
    for (auto& control : m_controls) {
        control.reset();
    }
    sqlite3_close_v2(m_database);
    m_database = nullptr;
}

void SqliteDatabase::check(int result) const {
    if (result != SQLITE_OK) {
        throwFailure(m_database, sqlite3_extended_errcode(m_database), *m_file);
    }
}

void SqliteDatabase::Fail(HostErrorKind kind, const std::string& what) const {
    throw HostError(kind, "SQLite database " + m_file->string() + ": " + what);
}

void SqliteDatabase::Execute(const char* sql) {
    ClearStorageError();
    check(sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr));
}

SqliteStatement SqliteDatabase::Prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    ClearStorageError();
    check(sqlite3_prepare_v3(m_database, sql.data(), sqlLength(sql, *m_file), SQLITE_PREPARE_PERSISTENT,
                             &statement, nullptr));
    return SqliteStatement(statement, *m_file);
}

std::int64_t SqliteDatabase::QueryInteger(const char* sql) {
    SqliteStatement statement = Prepare(sql);
    const StatementScope scope(statement);
    return statement.Step() ? statement.ColumnInteger(0) : 0;
}

std::u16string SqliteDatabase::QueryText(const char* sql) {
    SqliteStatement statement = Prepare(sql);
    const StatementScope scope(statement);
    return statement.Step() ? statement.ColumnText(0) : std::u16string();
}

void SqliteDatabase::run(Control control) {
    static constexpr const char* kSql[] = {"BEGIN", "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};
    auto& slot = m_controls[static_cast<int>(control)];
    if (!slot) {
        slot.emplace(Prepare(kSql[static_cast<int>(control)]));
    }
    const StatementScope scope(*slot);
    slot->Step();
}

void SqliteDatabase::Begin() { run(Control::Begin); }

void SqliteDatabase::BeginImmediate() { run(Control::BeginImmediate); }

void SqliteDatabase::Commit() { run(Control::Commit); }

void SqliteDatabase::RollbackQuietly() noexcept {
    if (!InTransaction()) {
        return; // SQLite already rolled back after a failed write
    }
    try {
        run(Control::Rollback);
    } catch (...) {
        // A failed rollback leaves the journal for the next opener to roll back.
    }
}

std::uint32_t SqliteDatabase::DataVersion() const noexcept {
    unsigned int version = 0;
    sqlite3_file_control(m_database, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

void SqliteDatabase::SetLockDeadline(std::chrono::steady_clock::time_point deadline) noexcept {
    m_wait->deadline = deadline;
}

namespace {

sqlite3_file* mainFile(sqlite3* database) {
    sqlite3_file* file = nullptr;
    sqlite3_file_control(database, "main", SQLITE_FCNTL_FILE_POINTER, &file);
    return file != nullptr && file->pMethods != nullptr ? file : nullptr;
}

} // namespace

std::int64_t SqliteDatabase::FileSize() {
    sqlite3_file* file = mainFile(m_database);
    sqlite3_int64 size = 0;
    if (file == nullptr) {
        Fail(HostErrorKind::IoFailure, "the file is not open");
    }
    ClearStorageError();
    if (const int result = file->pMethods->xFileSize(file, &size); result != SQLITE_OK) {
        Fail(HostErrorKind::IoFailure, std::string("its size cannot be read: ") + sqlite3_errstr(result));
    }
    return size;
}

void SqliteDatabase::ReadFile(std::int64_t offset, std::span<std::uint8_t> into) {
    sqlite3_file* file = mainFile(m_database);
    if (file == nullptr) {
        Fail(HostErrorKind::IoFailure, "the file is not open");
    }
    if (into.size() > static_cast<std::size_t>(INT_MAX)) {
        Fail(HostErrorKind::InvalidArgument, "a read over 2 GiB");
    }
    ClearStorageError();
    const int result = file->pMethods->xRead(file, into.data(), static_cast<int>(into.size()), offset);
    if (result == SQLITE_IOERR_SHORT_READ) {
        Fail(HostErrorKind::IoFailure, "the file ended early (it changed while it was read)");
    }
    if (result != SQLITE_OK) {
        Fail(HostErrorKind::IoFailure, std::string("it cannot be read: ") + sqlite3_errstr(result));
    }
}

bool SqliteDatabase::IsReadOnly() const noexcept { return sqlite3_db_readonly(m_database, "main") == 1; }

bool SqliteDatabase::InTransaction() const noexcept { return sqlite3_get_autocommit(m_database) == 0; }

std::int64_t SqliteDatabase::LastInsertRowId() const noexcept {
    return sqlite3_last_insert_rowid(m_database);
}

std::int64_t SqliteDatabase::Changes() const noexcept { return sqlite3_changes64(m_database); }

WriteTransaction::WriteTransaction(SqliteDatabase& database) : m_database(database) {
    m_database.BeginImmediate();
}

WriteTransaction::~WriteTransaction() { m_database.RollbackQuietly(); }

void WriteTransaction::Commit() { m_database.Commit(); }

ReadTransaction::ReadTransaction(SqliteDatabase& database) : m_database(database) { m_database.Begin(); }

ReadTransaction::~ReadTransaction() {
    if (m_database.InTransaction()) {
        try {
            m_database.Commit();
        } catch (...) {
            // A read transaction changes nothing; ending it cannot lose data.
            m_database.RollbackQuietly();
        }
    }
}

} // namespace Halden::Qm::System::Host
