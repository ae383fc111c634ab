/*
 * Keeps a registry hive in one SQLite file, with keys stored as rows that point to their parent's
 * id under the implicit root 0, and values stored as rows keyed by (key id, folded name) that
 * carry a kind and the data. Each public operation runs its work through reading or writing. Those
 * wrap the work in a read or write transaction, and both go through retrying, which repeats the
 * whole transaction whenever SqliteBusy is thrown. A writable hive opens its connection and checks
 * or creates the schema in the constructor. A read-only hive opens lazily in readable once the
 * file exists, and checks the schema version on its first read. Prepared statements are cached per
 * Query and reset after each use by StatementScope, and key paths are matched one
 * backslash-separated segment at a time on case-folded names.
 */
#include "host/SqliteHive.h"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "System/Exception.h"
#include "host/CaseFold.h"
#include "host/HiveFiles.h"

namespace Halden::Qm::System::Host {

namespace {

// One lock wait inside SQLite, and the bound on all waits of one operation
// (SQLite gives up on a few lock conflicts at once; the whole transaction is
// then repeated). Generous: a write holds the lock for a few synced writes.
constexpr int kBusyWaitMilliseconds = 10'000;
// Measured from the start of one retrying call and checked only after a SqliteBusy; once it has
// passed, the next SqliteBusy becomes an IOException instead of another attempt.
constexpr auto kBusyBound = std::chrono::seconds(60);

constexpr std::int64_t kSchemaVersion = 1;
// The parent stored for top-level keys and the starting point of every path walk; the root itself
// is never a row.
constexpr std::int64_t kRootKey = 0;

// The hive is UTF-16 inside, as the registry is: text goes in and out without
// conversion, so every name and string (even one with an unpaired surrogate)
// comes back exactly. The encoding pragma only counts for a new, empty file.
constexpr const char* kConnectionSetup = "PRAGMA journal_mode = TRUNCATE;"
                                         "PRAGMA synchronous = FULL;"
                                         "PRAGMA encoding = 'UTF-16le';";

// The root key is the implicit key 0 and has no row. "folded" is the name under
// simple case folding; the unique indexes on it make names case-insensitive
// while "name" keeps the case the key or value was created with.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS registry_keys("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS registry_keys_by_name ON registry_keys(parent, folded);"
    "CREATE TABLE IF NOT EXISTS registry_values("
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL,"
    "  kind INTEGER NOT NULL CHECK (kind IN (1, 3, 4, 7)),"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY (key, folded)) WITHOUT ROWID;"
    "PRAGMA application_id = 1213680978;" // "HQMR"
    "PRAGMA user_version = 1;";

// Empty segments are dropped, so leading, trailing and doubled backslashes are ignored:
// u"\\A\\\\B\\" gives {A, B}, and an empty path gives no segments, which findKey and makeKey treat
// as the root.
std::vector<std::u16string_view> keySegments(std::u16string_view keyPath) {
    std::vector<std::u16string_view> segments;
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        std::size_t end = keyPath.find(u'\\', start);
        if (end == std::u16string_view::npos) {
            end = keyPath.size();
        }
        if (end > start) {
            segments.push_back(keyPath.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

// A string list is kept as the registry keeps it: each string in UTF-16LE
// followed by a NUL code unit. An empty list is no bytes at all; a list of one
// empty string is one NUL.
std::vector<std::uint8_t> encodeStringList(const std::vector<std::u16string>& strings) {
    std::vector<std::uint8_t> bytes;
    for (const auto& text : strings) {
        // Low byte first, then high byte, so the stored bytes are little-endian on any host:
        // {u"ab"} becomes 61 00 62 00 00 00.
        for (const char16_t unit : text) {
            bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<std::u16string> decodeStringList(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::u16string> strings;
    std::u16string current;
    bool open = false;
    // A trailing odd byte is skipped by the index + 1 bound; each NUL closes a string, so 61 00 00
    // 00 00 00 decodes to {"a", ""}, and an encoded empty list decodes to an empty list.
    for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) {
        const auto unit = static_cast<char16_t>(bytes[index] | (bytes[index + 1] << 8));
        if (unit == u'\0') {
            strings.push_back(std::move(current));
            current.clear();
            open = false;
        } else {
            current.push_back(unit);
            open = true;
        }
    }
    // A last string without its closing NUL is still returned.
    if (open) {
        strings.push_back(std::move(current));
    }
    return strings;
}

// Strings are bound as text, numbers as integers, string lists as their encoded bytes, and the
// remaining alternative (raw bytes) as a blob; storedData reads each back the same way by kind.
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

// The value of the current row of a (kind, data) query.
RegistryData storedData(const SqliteStatement& row, const std::filesystem::path& file) {
    // The kind column chooses how column 1 is read; a kind that matches none of the cases falls
    // through to the IOException.
    switch (static_cast<RegistryValueKind>(row.ColumnInteger(0))) {
    case RegistryValueKind::String:
        return row.ColumnText(1);
    case RegistryValueKind::Number:
        // Numbers are stored as a widened uint32, so narrowing them back is exact for anything
        // bindData wrote.
        return static_cast<std::uint32_t>(row.ColumnInteger(1));
    case RegistryValueKind::StringList:
        return decodeStringList(row.ColumnBlob(1));
    case RegistryValueKind::Bytes:
        return row.ColumnBlob(1);
    }
    throw IO::IOException(
        String::FromUtf8("the registry hive " + file.string() + " holds a value of an unknown kind"), 0, 0);
}

} // namespace

// Pauses between attempts double from 1 ms up to a cap of 100 ms (1, 2, 4 … 64, 100, 100). Only
// SqliteBusy is retried; any other exception leaves at once. Each attempt reruns operation from
// the start, so operation must be safe to repeat.
template <typename Operation> auto SqliteHive::retrying(Operation&& operation) const {
    const auto deadline = std::chrono::steady_clock::now() + kBusyBound;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        try {
            return operation();
        } catch (const SqliteBusy& busy) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw IO::IOException(String::FromUtf8("the registry hive " + m_file.string() +
                                                       " stayed locked by other processes: " + busy.what()),
                                      0, 0);
            }
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

// A read-only hive returns here without a connection, so it never runs kConnectionSetup and never
// touches the schema.
SqliteHive::SqliteHive(std::filesystem::path file, bool writable)
    : m_file(std::move(file)), m_writable(writable) {
    if (!m_writable) {
        return; // opened by the first read that finds the file
    }
    m_database.emplace(SqliteDatabase::Open(m_file, kBusyWaitMilliseconds));
    // A write also needs the journal beside the file: writable when it exists,
    // else the directory must let this process create it.
    const std::filesystem::path journal = m_file.string() + "-journal";
    std::error_code error;
    // An error while checking for the journal counts as "absent", so the directory is checked
    // instead.
    const bool journalReady = std::filesystem::exists(journal, error)
                                  ? CanWriteFile(journal)
                                  : CanWriteDirectory(m_file.parent_path());
    if (m_database->IsReadOnly() || !journalReady) {
        throw UnauthorizedAccessException(
            String::FromUtf8("no right to write the registry hive " + m_file.string()), 0, 0);
    }
    // Changing the journal mode can need a lock, so it goes through retrying like every other
    // statement.
    retrying([&] { m_database->Execute(kConnectionSetup); });
    createSchema();
}

SqliteHive::~SqliteHive() = default;

// The version is checked again inside the write transaction because another process may have
// created the schema after the first query. A version other than 0 or kSchemaVersion throws
// IOException; that is not SqliteBusy, so it leaves retrying, and the transaction's destructor
// rolls back.
void SqliteHive::createSchema() {
    // Most opens find the schema made; only a new file takes the write lock.
    if (retrying([&] { return m_database->QueryInteger("PRAGMA user_version"); }) == kSchemaVersion) {
        m_hasSchema = true;
        return;
    }
    retrying([&] {
        WriteTransaction transaction(*m_database);
        const std::int64_t version = m_database->QueryInteger("PRAGMA user_version");
        if (version == 0) {
            m_database->Execute(kSchema);
        } else if (version != kSchemaVersion) {
            throw IO::IOException(String::FromUtf8("the registry hive " + m_file.string() +
                                                   " has schema version " + std::to_string(version) +
                                                   ", this library knows version " +
                                                   std::to_string(kSchemaVersion)),
                                  0, 0);
        }
        transaction.Commit();
    });
    m_hasSchema = true;
}

// Mutates the mutable connection from a const method. While the file is missing it returns false
// on every call, and callers answer with empty results; the first call that finds the file opens
// it.
bool SqliteHive::readable() const {
    if (!m_database) {
        std::error_code error;
        if (!std::filesystem::exists(m_file, error)) {
            return false;
        }
        m_database.emplace(SqliteDatabase::Open(m_file, kBusyWaitMilliseconds));
    }
    return true;
}

// Called before any transaction, so a read-only hive fails without touching the file.
void SqliteHive::requireWritable() const {
    if (!m_writable) {
        throw UnauthorizedAccessException(
            String::FromUtf8("the registry hive " + m_file.string() + " is open for reading only"), 0, 0);
    }
}

SqliteStatement& SqliteHive::statement(Query query) const {
    // The order must follow the Query enum, because the enum value is the index into this table;
    // the static_assert checks only the count.
    static constexpr const char* kQueries[] = {
        "SELECT id FROM registry_keys WHERE parent = ?1 AND folded = ?2",
        "INSERT INTO registry_keys(parent, name, folded) VALUES (?1, ?2, ?3)",
        "SELECT kind, data FROM registry_values WHERE key = ?1 AND folded = ?2",
        // A value written again keeps the case of its first name.
        "INSERT INTO registry_values(key, name, folded, kind, data) VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT (key, folded) DO UPDATE SET kind = excluded.kind, data = excluded.data",
        "DELETE FROM registry_values WHERE key = ?1 AND folded = ?2",
        "SELECT name FROM registry_keys WHERE parent = ?1 ORDER BY folded",
        "SELECT name FROM registry_values WHERE key = ?1 ORDER BY folded",
    };
    static_assert(std::size(kQueries) == static_cast<std::size_t>(Query::Count));
    // Each statement is prepared once on first use and kept in its slot for later calls.
    auto& slot = m_statements[static_cast<std::size_t>(query)];
    if (!slot) {
        slot.emplace(m_database->Prepare(kQueries[static_cast<std::size_t>(query)]));
    }
    return *slot;
}

template <typename Result, typename Body> Result SqliteHive::reading(Body&& body) const {
    return retrying([&]() -> Result {
        if (!readable()) {
            return Result{};
        }
        const ReadTransaction transaction(*m_database);
        // A writable hive already set m_hasSchema in createSchema, so only read-only hives reach
        // this check.
        if (!m_hasSchema) {
            const std::int64_t version = m_database->QueryInteger("PRAGMA user_version");
            if (version == 0) {
                return Result{}; // made, but no writer has set it up yet
            }
            if (version != kSchemaVersion) {
                throw IO::IOException(String::FromUtf8("the registry hive " + m_file.string() +
                                                       " has schema version " + std::to_string(version) +
                                                       ", this library knows version " +
                                                       std::to_string(kSchemaVersion)),
                                      0, 0);
            }
            m_hasSchema = true;
        }
        return body();
    });
}

// body may run more than once if SqliteBusy interrupts it, so any state it sets outside itself
// must be reset at its start. Commit is reached only after body finishes, and an exception rolls
// the transaction back.
template <typename Body> void SqliteHive::writing(Body&& body) {
    requireWritable();
    retrying([&] {
        WriteTransaction transaction(*m_database);
        body();
        transaction.Commit();
    });
}

// Issues one FindKey query per segment, starting at the root; the scope resets the statement each
// time so it can be bound again. The first missing segment gives nullopt, and an empty path gives
// the root id 0.
std::optional<std::int64_t> SqliteHive::findKey(std::u16string_view keyPath) const {
    std::int64_t key = kRootKey;
    SqliteStatement& find = statement(Query::FindKey);
    for (const auto segment : keySegments(keyPath)) {
        const StatementScope scope(find);
        find.BindInteger(1, key);
        find.BindText(2, FoldCase(segment));
        if (!find.Step()) {
            return std::nullopt;
        }
        key = find.ColumnInteger(0);
    }
    return key;
}

// Must run inside a write transaction so no other writer can add the same name between the find
// and the insert. For example, with "A\b" and A already stored as id 5, the find returns 5 for A,
// the find for (5, folded "b") fails, and b is inserted under 5 with its original case.
std::int64_t SqliteHive::makeKey(std::u16string_view keyPath) {
    std::int64_t key = kRootKey;
    SqliteStatement& find = statement(Query::FindKey);
    SqliteStatement& insert = statement(Query::InsertKey);
    for (const auto segment : keySegments(keyPath)) {
        const std::u16string folded = FoldCase(segment);
        {
            const StatementScope scope(find);
            find.BindInteger(1, key);
            find.BindText(2, folded);
            if (find.Step()) {
                key = find.ColumnInteger(0);
                // Leaving the inner block resets find before the next segment binds it again.
                continue;
            }
        }
        const StatementScope scope(insert);
        insert.BindInteger(1, key);
        insert.BindText(2, segment);
        insert.BindText(3, folded);
        insert.Step();
        // Read straight after the insert, before any other insert on this connection could change
        // it.
        key = m_database->LastInsertRowId();
    }
    return key;
}

bool SqliteHive::KeyExists(std::u16string_view keyPath) const {
    if (keySegments(keyPath).empty()) {
        // Answered without opening or checking the file.
        return true; // the root always exists, even in a hive without a file
    }
    return reading<bool>([&] { return findKey(keyPath).has_value(); });
}

void SqliteHive::CreateKey(std::u16string_view keyPath) {
    // Segments that already exist are reused, so creating an existing key changes nothing.
    writing([&] { makeKey(keyPath); });
}

std::optional<RegistryData> SqliteHive::GetValue(std::u16string_view keyPath,
                                                 std::u16string_view name) const {
    return reading<std::optional<RegistryData>>([&]() -> std::optional<RegistryData> {
        const auto key = findKey(keyPath);
        if (!key) {
            return std::nullopt;
        }
        SqliteStatement& find = statement(Query::FindValue);
        const StatementScope scope(find);
        find.BindInteger(1, *key);
        find.BindText(2, FoldCase(name));
        if (!find.Step()) {
            return std::nullopt;
        }
        return storedData(find, m_file);
    });
}

// Missing keys along the path are created in the same transaction. The stored kind comes from
// KindOf(data), and storedData relies on it to read the data back in the right form.
void SqliteHive::SetValue(std::u16string_view keyPath, std::u16string_view name, const RegistryData& data) {
    writing([&] {
        const std::int64_t key = makeKey(keyPath);
        SqliteStatement& upsert = statement(Query::UpsertValue);
        const StatementScope scope(upsert);
        upsert.BindInteger(1, key);
        upsert.BindText(2, name);
        upsert.BindText(3, FoldCase(name));
        upsert.BindInteger(4, static_cast<std::int64_t>(KindOf(data)));
        bindData(upsert, 5, data);
        upsert.Step();
    });
}

// A missing key reports false without error; deleted is cleared at the start of body because
// writing may run body again after a busy retry.
bool SqliteHive::DeleteValue(std::u16string_view keyPath, std::u16string_view name) {
    bool deleted = false;
    writing([&] {
        deleted = false;
        const auto key = findKey(keyPath);
        if (!key) {
            return;
        }
        SqliteStatement& erase = statement(Query::DeleteValue);
        const StatementScope scope(erase);
        erase.BindInteger(1, *key);
        erase.BindText(2, FoldCase(name));
        erase.Step();
        // Changes counts the rows removed by this DELETE, so it is 1 when the value existed and 0
        // when it did not.
        deleted = m_database->Changes() > 0;
    });
    return deleted;
}

// Names come back in the case they were created with, ordered by their folded form, so the order
// ignores case; a missing key gives an empty list.
std::vector<std::u16string> SqliteHive::namesBelow(std::u16string_view keyPath, bool subKeys) const {
    return reading<std::vector<std::u16string>>([&] {
        std::vector<std::u16string> names;
        const auto key = findKey(keyPath);
        if (!key) {
            return names;
        }
        SqliteStatement& list = statement(subKeys ? Query::SubKeyNames : Query::ValueNames);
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
    return retrying(
        [&] { return readable() ? m_database->QueryText("PRAGMA integrity_check") : std::u16string(u"ok"); });
}

} // namespace Halden::Qm::System::Host
