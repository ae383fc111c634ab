#include "host/linux/SqliteHive.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "host/CaseFold.h"
#include "host/Environment.h"
#include "host/HostError.h"
#include "host/KeyPath.h"
#include "host/linux/HiveCache.h"
#include "host/linux/HiveSnapshot.h"
#include "host/linux/NameService.h"
#include "host/linux/SqliteDatabase.h"

namespace Halden::Qm::System::Host {

namespace {

using Clock = std::chrono::steady_clock;

// One lock wait inside SQLite, and the bound on all waits of one operation,
// counted from its start (SQLite gives up on a few lock conflicts at once; the
// whole transaction is then repeated). Generous: a write holds the lock for a
// few synced writes.
constexpr int kBusyWaitMilliseconds = 10'000;
constexpr auto kBusyBound = std::chrono::seconds(60);

// The version this library writes; it reads the one before as well (same
// tables and columns), and its first writer upgrades it.
constexpr std::int64_t kSchemaVersion = 2;
constexpr std::int64_t kOldSchemaVersion = 1;
constexpr std::int64_t kRootKey = 0;
// Key ids remembered per connection; beyond this the memory starts over.
constexpr std::size_t kRememberedKeys = 4096;

// The hive is UTF-16 inside, as the registry is: text goes in and out without
// conversion, so every name and string (even one with an unpaired surrogate)
// comes back exactly. The encoding pragma only counts for a new, empty file.
constexpr const char* kConnectionSetup = "PRAGMA journal_mode = TRUNCATE;"
                                         "PRAGMA synchronous = FULL;"
                                         "PRAGMA encoding = 'UTF-16le';";

// The root key is the implicit key 0 and has no row. "folded" is the name under
// simple case folding; the unique indexes on it make names case-insensitive
// while "name" keeps the case the key or value was created with.
//
// Values live in a table of their own, found through an index of names: a
// search compares index entries only, so a large value is read only when it is
// the one asked for. (Version 1 kept values in a table without row ids, whose
// searches read a large neighbour whole.)
#define HALDEN_VALUES_TABLE(name)                                                                            \
    "CREATE TABLE IF NOT EXISTS " name "("                                                                   \
    "  key INTEGER NOT NULL,"                                                                                \
    "  name TEXT NOT NULL,"                                                                                  \
    "  folded TEXT NOT NULL,"                                                                                \
    "  kind INTEGER NOT NULL CHECK (kind IN (1, 3, 4, 7)),"                                                  \
    "  data BLOB NOT NULL);"
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS registry_keys("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS registry_keys_by_name ON registry_keys(parent, folded);" //
    HALDEN_VALUES_TABLE("registry_values")                                                      //
    "CREATE UNIQUE INDEX IF NOT EXISTS registry_values_by_name ON registry_values(key, folded);"
    "PRAGMA application_id = 1213680978;" // "HQMR"
    "PRAGMA user_version = 2;";

// Version 1 to 2, in the writer's transaction: the same columns and rows.
constexpr const char* kUpgradeFrom1 = HALDEN_VALUES_TABLE("registry_values_2") //
    "INSERT INTO registry_values_2(key, name, folded, kind, data)"
    "  SELECT key, name, folded, kind, data FROM registry_values;"
    "DROP TABLE registry_values;"
    "ALTER TABLE registry_values_2 RENAME TO registry_values;"
    "CREATE UNIQUE INDEX registry_values_by_name ON registry_values(key, folded);"
    "PRAGMA user_version = 2;";
#undef HALDEN_VALUES_TABLE

enum class Query {
    FindKey,
    InsertKey,
    FindValue,
    UpsertValue,
    DeleteValue,
    SubKeyNames,
    ValueNames,
    DataVersion
};

constexpr const char* kQueries[] = {
    "SELECT id FROM registry_keys WHERE parent = ?1 AND folded = ?2",
    "INSERT INTO registry_keys(parent, name, folded) VALUES (?1, ?2, ?3)",
    "SELECT kind, data FROM registry_values WHERE key = ?1 AND folded = ?2",
    // A value written again keeps the case of its first name.
    "INSERT INTO registry_values(key, name, folded, kind, data) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT (key, folded) DO UPDATE SET kind = excluded.kind, data = excluded.data",
    "DELETE FROM registry_values WHERE key = ?1 AND folded = ?2",
    "SELECT name FROM registry_keys WHERE parent = ?1 ORDER BY folded",
    "SELECT name FROM registry_values WHERE key = ?1 ORDER BY folded",
    // Reads no table: a cheap statement that takes the read lock.
    "PRAGMA data_version",
};
constexpr std::size_t kQueryCount = std::size(kQueries);

// A string list is kept as the registry keeps it: each string in UTF-16LE
// followed by a NUL code unit. An empty list is no bytes at all; a list of one
// empty string is one NUL.
std::vector<std::uint8_t> encodeStringList(const std::vector<std::u16string>& strings) {
    std::size_t size = 0;
    for (const auto& text : strings) {
        size += (text.size() + 1) * sizeof(char16_t);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    for (const auto& text : strings) {
        for (const char16_t unit : text) {
            bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

// Decodes straight from SQLite's buffer: a large list is not copied first.
std::vector<std::u16string> decodeStringList(std::span<const std::uint8_t> bytes) {
    std::vector<std::u16string> strings;
    std::size_t start = 0; // of the current string, in code units
    const std::size_t units = bytes.size() / 2;
    const auto unitAt = [&](std::size_t index) {
        return static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
    };
    for (std::size_t index = 0; index <= units; ++index) {
        if (index < units && unitAt(index) != u'\0') {
            continue;
        }
        if (index == units && index == start) {
            break; // ended by its NUL, or empty
        }
        std::u16string& text = strings.emplace_back();
        text.reserve(index - start);
        for (std::size_t unit = start; unit < index; ++unit) {
            text.push_back(unitAt(unit));
        }
        start = index + 1;
    }
    return strings;
}

// Binds the value's data; text is bound without a copy, so data must outlive
// the statement's use.
void bindData(SqliteStatement& statement, int index, const RegistryData& data) {
    std::visit(
        [&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::u16string>) {
                statement.BindText(index, value);
            } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
                statement.BindInteger(index, static_cast<std::int64_t>(value));
            } else if constexpr (std::is_same_v<Value, std::vector<std::u16string>>) {
                statement.BindBlob(index, encodeStringList(value));
            } else {
                statement.BindBlob(index, value);
            }
        },
        data);
}

// Repeats an operation that met another process's lock, with growing pauses,
// until the deadline; then the hive counts as busy. The operation gets the
// deadline for its own lock waits, so no wait outlasts it.
template <typename Operation>
auto retrying(const std::filesystem::path& file, Clock::time_point deadline, Operation&& operation) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        try {
            return operation(deadline);
        } catch (const SqliteBusy& busy) {
            if (Clock::now() + pause >= deadline) {
                throw HostError(HostErrorKind::Busy, "the registry hive " + file.string() +
                                                         " stayed locked by other processes: " + busy.what());
            }
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

template <typename Operation> auto retrying(const std::filesystem::path& file, Operation&& operation) {
    return retrying(file, Clock::now() + kBusyBound, std::forward<Operation>(operation));
}

// A write checks its names and data against the registry's limits before it
// touches the file. Reads need no check: nothing beyond them is ever written,
// so they find nothing there.
void checkLimits(const std::filesystem::path& file, std::optional<std::string> problem) {
    if (problem) {
        throw HostError(HostErrorKind::InvalidArgument,
                        "the registry hive " + file.string() + ": " + *problem);
    }
}

void checkKey(const std::filesystem::path& file, std::u16string_view keyPath) {
    checkLimits(file, KeyPathProblem(keyPath));
}

void checkValue(const std::filesystem::path& file, std::u16string_view keyPath, std::u16string_view name) {
    checkKey(file, keyPath);
    checkLimits(file, ValueNameProblem(name));
}

[[noreturn]] void throwSchemaVersion(const std::filesystem::path& file, std::int64_t version) {
    throw HostError(HostErrorKind::Corrupt, "the registry hive " + file.string() + " has schema version " +
                                                std::to_string(version) + ", this library knows versions " +
                                                std::to_string(kOldSchemaVersion) + " and " +
                                                std::to_string(kSchemaVersion));
}

// A name under simple case folding. ASCII folds to lower case, which spares
// the common names a call into ICU.
std::u16string foldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& unit : folded) {
        if (unit >= 0x80) {
            return FoldCase(name);
        }
        if (unit >= u'A' && unit <= u'Z') {
            unit = static_cast<char16_t>(unit + (u'a' - u'A'));
        }
    }
    return folded;
}

// Whether the hive's file does not exist yet, the one state a reader takes for
// an empty hive. A path that cannot exist (its directory is a file) is an
// error, as is one that cannot be looked at (Status throws).
bool isMissing(const std::filesystem::path& file) {
    Environment& environment = Environment::Current();
    if (environment.Status(file, false).Exists()) {
        return false;
    }
    const FileStatus directory = environment.Status(file.parent_path(), true);
    if (directory.Exists() && directory.type != FileStatus::Type::Directory) {
        throw HostError(HostErrorKind::IoFailure, "the registry hive " + file.string() + " cannot exist: " +
                                                      file.parent_path().string() + " is not a directory");
    }
    return true;
}

struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const noexcept {
        return std::hash<std::u16string_view>{}(text);
    }
};

} // namespace

// One process's connection to the hive, its prepared statements, and the ids
// of the keys it has found, by key path (as given, and folded). The ids hold
// while the file's data version stays what it was when they were found: a
// change by any other connection, or a rollback of this one's, forgets them.
struct SqliteHive::Connection {
    // A connection to the hive itself; a writable one of a published hive
    // publishes its copy when that is not current.
    Connection(const std::filesystem::path& file, bool writable, bool published);
    // A connection to a hive's published copy, whose status was copyStatus.
    Connection(const std::filesystem::path& copyFile, const FileStatus& copyStatus);

    SqliteStatement& statement(Query query);
    // Whether the view just read is the one the remembered ids belong to; when
    // not, they are forgotten and the view becomes the current one.
    bool sameView();
    void forget() noexcept;
    // Begins a read transaction's view: takes the read lock and checks the
    // remembered ids against it. False while a new file waits for its schema.
    bool beginRead();
    // In a read transaction: whether the schema is there.
    bool schemaReady();
    void createSchema();
    // A remembered key id, without reading the file; the root is always known.
    std::optional<std::int64_t> knownKey(std::u16string_view keyPath) const;
    // The key's id; nothing when it is missing and create is false, else the
    // missing keys are made (in a write transaction).
    std::optional<std::int64_t> resolveKey(std::u16string_view keyPath, bool create);
    void remember(std::u16string_view path, std::int64_t key);
    // Publishes the copy unless it holds what the hive holds, under a read
    // lock so that no commit changes the hive meanwhile.
    void publish();
    std::optional<RegistryData> findValue(std::int64_t key, std::u16string_view name);

    std::uint64_t generation;
    SqliteDatabase database;
    bool hasSchema = false;
    std::optional<std::uint32_t> dataVersion;
    // Set when the connection reads for another user: the hive's status
    // then, and the status of the copy it reads (none: it reads the hive,
    // which had no copy yet).
    std::optional<FileStatus> hiveForOthers;
    std::optional<FileStatus> copy;
    std::unordered_map<std::u16string, std::int64_t, FoldedHash, std::equal_to<>> keys;
    // After database, so that the statements are finalized first.
    std::optional<SqliteStatement> statements[kQueryCount];
};

SqliteHive::Connection::Connection(const std::filesystem::path& file, bool writable, bool published)
    : generation(ForkGeneration()), database(SqliteDatabase::Open(file, kBusyWaitMilliseconds)) {
    if (!writable) {
        return;
    }
    // A write also needs the journal beside the file: writable when it exists,
    // else the directory must let this process create it.
    Environment& environment = Environment::Current();
    const std::filesystem::path journal = file.string() + "-journal";
    const bool journalReady = environment.Status(journal, false).Exists()
                                  ? environment.CanWrite(journal)
                                  : environment.CanWrite(file.parent_path());
    if (database.IsReadOnly() || !journalReady) {
        throw HostError(HostErrorKind::AccessDenied, "no right to write the registry hive " + file.string());
    }
    retrying(file, [&](Clock::time_point deadline) {
        database.SetLockDeadline(deadline);
        database.Execute(kConnectionSetup);
    });
    createSchema();
    if (published) {
        // A writer that died between its commit and its copy left the copy
        // behind the hive: the next writer brings it up to date.
        retrying(file, [&](Clock::time_point deadline) {
            database.SetLockDeadline(deadline);
            publish();
        });
    }
}

SqliteHive::Connection::Connection(const std::filesystem::path& copyFile, const FileStatus& copyStatus)
    : generation(ForkGeneration()), database(SqliteDatabase::OpenImmutable(copyFile)), copy(copyStatus) {}

void SqliteHive::Connection::publish() {
    const ReadTransaction transaction(database);
    SqliteStatement& version = statement(Query::DataVersion);
    {
        const StatementScope scope(version);
        version.Step(); // takes the read lock (and rolls back what a dead writer left)
    }
    if (!IsSnapshotCurrent(database)) {
        PublishSnapshot(database);
    }
}

SqliteStatement& SqliteHive::Connection::statement(Query query) {
    auto& slot = statements[static_cast<std::size_t>(query)];
    if (!slot) {
        slot.emplace(database.Prepare(kQueries[static_cast<std::size_t>(query)]));
    }
    return *slot;
}

bool SqliteHive::Connection::sameView() {
    const std::uint32_t now = database.DataVersion();
    if (dataVersion == now) {
        return true;
    }
    keys.clear();
    dataVersion = now;
    return false;
}

void SqliteHive::Connection::forget() noexcept {
    keys.clear();
    dataVersion.reset();
}

bool SqliteHive::Connection::beginRead() {
    SqliteStatement& version = statement(Query::DataVersion);
    {
        const StatementScope scope(version);
        version.Step(); // takes the read lock; the file's data version is current from here
    }
    sameView();
    return schemaReady();
}

bool SqliteHive::Connection::schemaReady() {
    if (hasSchema) {
        return true;
    }
    const std::int64_t version = database.QueryInteger("PRAGMA user_version");
    if (version == 0) {
        return false; // made, but no writer has set it up yet
    }
    if (version != kSchemaVersion && version != kOldSchemaVersion) {
        throwSchemaVersion(database.File(), version);
    }
    hasSchema = true;
    return true;
}

void SqliteHive::Connection::createSchema() {
    // Most opens find the schema made; only a new file takes the write lock.
    if (retrying(database.File(), [&](Clock::time_point deadline) {
            database.SetLockDeadline(deadline);
            return database.QueryInteger("PRAGMA user_version");
        }) == kSchemaVersion) {
        hasSchema = true;
        return;
    }
    retrying(database.File(), [&](Clock::time_point deadline) {
        database.SetLockDeadline(deadline);
        WriteTransaction transaction(database);
        const std::int64_t version = database.QueryInteger("PRAGMA user_version");
        if (version == 0) {
            database.Execute(kSchema);
        } else if (version == kOldSchemaVersion) {
            database.Execute(kUpgradeFrom1);
        } else if (version != kSchemaVersion) {
            throwSchemaVersion(database.File(), version);
        }
        transaction.Commit();
    });
    hasSchema = true;
}

void SqliteHive::Connection::remember(std::u16string_view path, std::int64_t key) {
    if (keys.size() >= kRememberedKeys) {
        keys.clear();
    }
    keys.emplace(std::u16string(path), key);
}

std::optional<std::int64_t> SqliteHive::Connection::knownKey(std::u16string_view keyPath) const {
    if (!HasSegments(keyPath)) {
        return kRootKey;
    }
    const auto known = keys.find(keyPath);
    return known != keys.end() ? std::optional<std::int64_t>(known->second) : std::nullopt;
}

std::optional<std::int64_t> SqliteHive::Connection::resolveKey(std::u16string_view keyPath, bool create) {
    // Paths as given and folded paths share one map: folding and dropping
    // empty segments give a path that maps to the same key.
    if (const auto known = knownKey(keyPath)) {
        return known;
    }
    // Simple folding keeps every code unit in its place, so one folding of the
    // whole path serves each segment, and the backslashes stay where they were.
    const std::u16string folded = FoldCase(keyPath);
    std::u16string path; // the folded path without empty segments
    path.reserve(folded.size());
    const auto segments = KeySegments(folded);
    for (const auto segment : segments) {
        if (!path.empty()) {
            path += u'\\';
        }
        path += segment;
    }
    if (const auto known = keys.find(std::u16string_view(path)); known != keys.end()) {
        remember(keyPath, known->second);
        return known->second;
    }
    std::int64_t key = kRootKey;
    std::size_t prefixEnd = 0;
    for (const auto segment : segments) {
        // Simple folding keeps every code unit in place: the segment's offset
        // in the folded path is its offset in the path as given.
        const auto start = static_cast<std::size_t>(segment.data() - folded.data());
        prefixEnd += (prefixEnd == 0 ? 0 : 1) + segment.size();
        const std::u16string_view prefix(path.data(), prefixEnd);
        if (const auto known = keys.find(prefix); known != keys.end()) {
            key = known->second;
            continue;
        }
        {
            SqliteStatement& find = statement(Query::FindKey);
            const StatementScope scope(find);
            find.BindInteger(1, key);
            find.BindText(2, segment);
            if (find.Step()) {
                key = find.ColumnInteger(0);
                remember(prefix, key);
                continue;
            }
        }
        if (!create) {
            return std::nullopt;
        }
        SqliteStatement& insert = statement(Query::InsertKey);
        const StatementScope scope(insert);
        insert.BindInteger(1, key);
        insert.BindText(2, keyPath.substr(start, segment.size())); // the name as given
        insert.BindText(3, segment);
        insert.Step();
        key = database.LastInsertRowId();
        remember(prefix, key);
    }
    remember(keyPath, key);
    return key;
}

std::optional<RegistryData> SqliteHive::Connection::findValue(std::int64_t key, std::u16string_view name) {
    const std::u16string folded = foldName(name);
    SqliteStatement& find = statement(Query::FindValue);
    const StatementScope scope(find);
    find.BindInteger(1, key);
    find.BindText(2, folded);
    if (!find.Step()) {
        return std::nullopt;
    }
    switch (static_cast<RegistryValueKind>(find.ColumnInteger(0))) {
    case RegistryValueKind::String:
        return find.ColumnText(1);
    case RegistryValueKind::Number:
        return static_cast<std::uint32_t>(find.ColumnInteger(1));
    case RegistryValueKind::StringList:
        return decodeStringList(find.ColumnBytes(1));
    case RegistryValueKind::Bytes:
        return find.ColumnBlob(1);
    }
    throw HostError(HostErrorKind::Corrupt,
                    "the registry hive " + database.File().string() + " holds a value of an unknown kind");
}

SqliteHive::SqliteHive(std::filesystem::path file, bool writable, std::function<void()> beforeOpen,
                       bool published)
    : m_file(std::move(file)), m_writable(writable), m_published(published),
      m_beforeOpen(std::move(beforeOpen)) {
    if (m_writable) {
        const HiveWork work;
        if (m_beforeOpen) {
            m_beforeOpen();
        }
        m_connection = openConnection();
    }
    // A read-only hive opens its file on the first read that finds it.
}

SqliteHive::~SqliteHive() {
    const HiveWork work;
    if (m_connection && m_connection->generation != ForkGeneration()) {
        KeepForever(std::shared_ptr<Connection>(std::move(m_connection)));
    }
    m_connection.reset();
}

std::unique_ptr<SqliteHive::Connection> SqliteHive::openConnection() const {
    if (m_writable || !m_published) {
        return std::make_unique<Connection>(m_file, m_writable, m_published);
    }
    Environment& environment = Environment::Current();
    const FileStatus hive = environment.Status(m_file, false);
    const std::string self = environment.EffectiveAccountId();
    if (self == kRootAccountId || hive.owner == self) {
        return std::make_unique<Connection>(m_file, false, true); // the owner reads the hive itself
    }
    const std::filesystem::path copyFile = SnapshotFile(m_file);
    const FileStatus copy = environment.Status(copyFile, false);
    // Without a copy (a hive its owner has not written since copies were
    // published) the hive itself is read where its mode still allows.
    auto connection = IsTrustedSnapshot(copy, hive) ? std::make_unique<Connection>(copyFile, copy)
                                                    : std::make_unique<Connection>(m_file, false, true);
    connection->hiveForOthers = hive;
    return connection;
}

bool SqliteHive::readsCurrentCopy(const Connection& connection) const {
    const FileStatus now = Environment::Current().Status(SnapshotFile(m_file), false);
    if (!connection.copy) {
        return !IsTrustedSnapshot(now, *connection.hiveForOthers);
    }
    return now.type == connection.copy->type && now.volume == connection.copy->volume &&
           now.fileId == connection.copy->fileId;
}

SqliteHive::Connection* SqliteHive::connection(Clock::time_point lockDeadline) const {
    if (m_connection && m_connection->generation != ForkGeneration()) {
        // The parent's connection: its locks and its transaction state are the
        // parent's, so the child leaves it alone and opens its own.
        KeepForever(std::shared_ptr<Connection>(std::move(m_connection)));
    }
    if (m_connection && m_connection->hiveForOthers && !readsCurrentCopy(*m_connection)) {
        // A newer copy was published since (renamed over this one), or the
        // first one: the next read sees every write acknowledged before it.
        m_connection.reset();
    }
    if (!m_connection) {
        if (!m_writable && isMissing(m_file)) {
            return nullptr;
        }
        if (m_beforeOpen) {
            m_beforeOpen();
        }
        m_connection = openConnection();
    }
    m_connection->database.SetLockDeadline(lockDeadline);
    return m_connection.get();
}

template <typename Result, typename Body> Result SqliteHive::reading(Body&& body) const {
    const HiveWork work;
    const std::lock_guard lock(m_mutex);
    return retrying(m_file, [&](Clock::time_point deadline) -> Result {
        Connection* connection = this->connection(deadline);
        if (connection == nullptr) {
            return Result{};
        }
        const ReadTransaction transaction(connection->database);
        if (!connection->beginRead()) {
            return Result{};
        }
        return body(*connection);
    });
}

template <typename Body> void SqliteHive::writing(Body&& body) {
    if (!m_writable) {
        throw HostError(HostErrorKind::AccessDenied,
                        "the registry hive " + m_file.string() + " is open for reading only");
    }
    const HiveWork work;
    const std::lock_guard lock(m_mutex);
    const Clock::time_point deadline = Clock::now() + kBusyBound;
    retrying(m_file, deadline, [&](Clock::time_point lockDeadline) {
        Connection& connection = *this->connection(lockDeadline);
        try {
            WriteTransaction transaction(connection.database); // the view is current from here
            connection.sameView();
            body(connection);
            transaction.Commit();
        } catch (...) {
            // Keys made by the transaction that was rolled back are gone again.
            connection.forget();
            throw;
        }
        // This connection's own commit changed the data version; what it
        // remembers is still right.
        connection.dataVersion = connection.database.DataVersion();
    });
    if (m_published) {
        // The write returns (and the writer service acknowledges it) only once
        // other users' readers can see it.
        retrying(m_file, deadline,
                 [&](Clock::time_point lockDeadline) { this->connection(lockDeadline)->publish(); });
    }
}

bool SqliteHive::KeyExists(std::u16string_view keyPath) const {
    if (!HasSegments(keyPath)) {
        return true; // the root always exists, even in a hive without a file
    }
    // A remembered key is found without a query once the view is checked.
    return reading<bool>(
        [&](Connection& connection) { return connection.resolveKey(keyPath, false).has_value(); });
}

void SqliteHive::CreateKey(std::u16string_view keyPath) {
    checkKey(m_file, keyPath);
    writing([&](Connection& connection) { connection.resolveKey(keyPath, true); });
}

std::optional<RegistryData> SqliteHive::GetValue(std::u16string_view keyPath,
                                                 std::u16string_view name) const {
    const HiveWork work;
    const std::lock_guard lock(m_mutex);
    return retrying(m_file, [&](Clock::time_point deadline) -> std::optional<RegistryData> {
        Connection* connection = this->connection(deadline);
        if (connection == nullptr) {
            return std::nullopt;
        }
        // One read transaction, so that the lock is taken once even when the
        // file changed. Commonly the key's id is remembered and one statement
        // reads the value; its view is then checked to be the one the id
        // belongs to.
        const ReadTransaction transaction(connection->database);
        if (connection->hasSchema) {
            if (const auto key = connection->knownKey(keyPath)) {
                auto value = connection->findValue(*key, name);
                if (connection->sameView()) {
                    return value;
                }
            }
        }
        if (!connection->beginRead()) {
            return std::nullopt;
        }
        const auto key = connection->resolveKey(keyPath, false);
        return key ? connection->findValue(*key, name) : std::nullopt;
    });
}

void SqliteHive::SetValue(std::u16string_view keyPath, std::u16string_view name, const RegistryData& data) {
    checkValue(m_file, keyPath, name);
    checkLimits(m_file, DataProblem(data));
    writing([&](Connection& connection) {
        const std::int64_t key = *connection.resolveKey(keyPath, true);
        const std::u16string folded = foldName(name);
        SqliteStatement& upsert = connection.statement(Query::UpsertValue);
        const StatementScope scope(upsert);
        upsert.BindInteger(1, key);
        upsert.BindText(2, name);
        upsert.BindText(3, folded);
        upsert.BindInteger(4, static_cast<std::int64_t>(KindOf(data)));
        bindData(upsert, 5, data);
        upsert.Step();
    });
}

bool SqliteHive::DeleteValue(std::u16string_view keyPath, std::u16string_view name) {
    bool deleted = false;
    writing([&](Connection& connection) {
        deleted = false;
        const auto key = connection.resolveKey(keyPath, false);
        if (!key) {
            return;
        }
        const std::u16string folded = foldName(name);
        SqliteStatement& erase = connection.statement(Query::DeleteValue);
        const StatementScope scope(erase);
        erase.BindInteger(1, *key);
        erase.BindText(2, folded);
        erase.Step();
        deleted = connection.database.Changes() > 0;
    });
    return deleted;
}

std::vector<std::u16string> SqliteHive::namesBelow(std::u16string_view keyPath, bool subKeys) const {
    return reading<std::vector<std::u16string>>([&](Connection& connection) {
        std::vector<std::u16string> names;
        const auto key = connection.resolveKey(keyPath, false);
        if (!key) {
            return names;
        }
        SqliteStatement& list = connection.statement(subKeys ? Query::SubKeyNames : Query::ValueNames);
        const StatementScope scope(list);
        list.BindInteger(1, *key);
        while (list.Step()) {
            names.push_back(list.ColumnText(0));
        }
        return names;
    });
}

std::vector<std::u16string> SqliteHive::SubKeyNames(std::u16string_view keyPath) const {
    return namesBelow(keyPath, true);
}

std::vector<std::u16string> SqliteHive::ValueNames(std::u16string_view keyPath) const {
    return namesBelow(keyPath, false);
}

std::u16string SqliteHive::CheckIntegrity() const {
    const HiveWork work;
    const std::lock_guard lock(m_mutex);
    return retrying(m_file, [&](Clock::time_point deadline) {
        Connection* connection = this->connection(deadline);
        return connection != nullptr ? connection->database.QueryText("PRAGMA integrity_check")
                                     : std::u16string(u"ok");
    });
}

} // namespace Halden::Qm::System::Host
