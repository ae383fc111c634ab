/*
 * Checks the registry hive store. RegistryHive opens a hive file for reading or writing, either by
 * path with OpenFile or at fixed places under the prefix with OpenMachine and OpenUser. It serves
 * keys as backslash-separated paths holding values of the kinds in RegistryData, with SqliteHive
 * and SqliteDatabase used directly to inspect or alter the file. Names compare by simple case
 * folding through FoldCase but keep the case they were created with. Failures arrive as HostError
 * with a kind, which failureOf captures. Later cases cover file modes, the version 1 schema
 * upgrade, one cached hive object per file and access, replaced files, threads and fork.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "System/String.h"
#include "host/CaseFold.h"
#include "host/HostError.h"
#include "host/RegistryHive.h"
#include "host/linux/SqliteDatabase.h"
#include "host/linux/SqliteHive.h"
#include "support/ChildProcess.h"
#include "support/Sanitizers.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::String;
using Halden::Qm::System::Host::FoldCase;
using Halden::Qm::System::Host::HostError;
using Halden::Qm::System::Host::HostErrorKind;
using Halden::Qm::System::Host::KindOf;
using Halden::Qm::System::Host::RegistryData;
using Halden::Qm::System::Host::RegistryHive;
using Halden::Qm::System::Host::RegistryValueKind;
using Halden::Qm::System::Host::SqliteHive;
using RegistryHiveTest = Halden::Qm::Testing::PrefixTest;
using Strings = std::vector<std::u16string>;
using Bytes = std::vector<std::uint8_t>;

std::filesystem::perms modeOf(const std::filesystem::path& path) {
    // Returns the permission bits only; status follows symbolic links.
    return std::filesystem::status(path).permissions();
}

// The kind of HostError body throws (nothing when it returns), and its message.
struct Failure {
    // Empty when the body returned normally.
    std::optional<HostErrorKind> kind;
    std::string message;
};
// Exceptions other than HostError propagate and fail the test.
template <typename Body> Failure failureOf(Body&& body) {
    try {
        body();
    } catch (const HostError& error) {
        return {error.Kind(), error.what()};
    }
    return {};
}

TEST(CaseFold, FoldsCodePointByCodePoint) {
    // Folding decodes surrogate pairs into code points before mapping them, so letters outside the
    // BMP fold as well.
    EXPECT_EQ(FoldCase(u"ÄRGER"), u"ärger");
    EXPECT_EQ(FoldCase(u"\U00010400x"), u"\U00010428x"); // a supplementary letter
    EXPECT_EQ(FoldCase(u"a\xD800"
                       u"B"),
              u"a\xD800"
              u"b"); // an unpaired surrogate stays
}

// Each case creates the key Cases\<created> with a value of the same name and asks for it as
// cases\<asked>. KeyExists, GetValue and ValueNames must all agree with same, and ValueNames
// returns the stored spelling, not the spelling asked for.
TEST_F(RegistryHiveTest, NamesCompareWithoutCaseAndKeepTheirCase) {
    struct Case {
        std::u16string created;
        std::u16string asked;
        bool same;
    };
    const Case cases[] = {
        {u"Software", u"SOFTWARE", true},
        {u"ÄRGER", u"ärger", true},
        {u"ΟΔΟΣ", u"οδος", true}, // final sigma folds like sigma
        {u"ẞ", u"ß", true},
        {u"Ǆ", u"ǆ", true},
        {u"\U00010400", u"\U00010428", true},
        {u"ß", u"ss", false}, // simple folding never changes a length
        {u"I", u"ı", false},  // the default folding, not the Turkic one
    };
    // true opens the file for writing and creates it if it is missing.
    auto hive = RegistryHive::OpenFile(m_prefix.Path() / "hive.db", true);
    for (const auto& c : cases) {
        const std::u16string key = u"Cases\\" + c.created;
        hive->SetValue(key, c.created, std::u16string(u"data"));
        const std::u16string asked = u"cases\\" + c.asked;
        EXPECT_EQ(hive->KeyExists(asked), c.same) << String(c.asked).ToUtf8();
        EXPECT_EQ(hive->GetValue(key, c.asked).has_value(), c.same) << String(c.asked).ToUtf8();
        EXPECT_EQ(hive->ValueNames(asked), c.same ? Strings{c.created} : Strings{})
            << String(c.asked).ToUtf8();
    }
    // A second write under another case replaces the data and keeps the first name.
    hive->SetValue(u"CASES\\ärger", u"ärger", std::uint32_t{7});
    EXPECT_EQ(hive->ValueNames(u"Cases\\ÄRGER"), Strings{u"ÄRGER"});
    EXPECT_EQ(hive->GetValue(u"Cases\\ÄRGER", u"ÄRGER"), RegistryData(std::uint32_t{7}));
    // The eight cases leave seven subkeys, and SubKeyNames also reports stored spellings such as
    // ÄRGER.
    const Strings keys = hive->SubKeyNames(u"cases");
    EXPECT_EQ(keys.size(), std::size(cases) - 1); // "ß" found the key "ẞ" made before it
    EXPECT_NE(std::find(keys.begin(), keys.end(), u"ÄRGER"), keys.end());
}

// Every kind must round-trip with KindOf intact, including empty and edge forms. This covers an
// empty string, an empty list and an empty blob, a list of one empty item, both ends of the 32-bit
// range and a 100000-byte blob.
TEST_F(RegistryHiveTest, ValuesOfEveryKindComeBackExactly) {
    const std::vector<RegistryData> values = {
        std::u16string(),
        std::u16string(u"Recorded TV"),
        std::u16string(u"a\0b", 3),  // an embedded NUL
        std::u16string(u"x\xDC00y"), // an unpaired surrogate
        std::u16string(u"日本語 \U0001F4FA"),
        std::uint32_t{0},
        std::uint32_t{0xFFFFFFFFU},
        Strings{},
        Strings{u""},
        Strings{u"C:\\", u"", u"D:\\Video"},
        Bytes{},
        Bytes{0x00, 0xFF, 0x00, 0x7F},
        Bytes(100'000, 0xA5),
    };
    auto hive = RegistryHive::OpenFile(m_prefix.Path() / "hive.db", true);
    for (std::size_t index = 0; index < values.size(); ++index) {
        const std::u16string name = u"value" + String::FromUtf8(std::to_string(index)).Str();
        hive->SetValue(u"Kinds", name, values[index]);
    }
    // A second object opened read-only shows the data reached the file rather than only the
    // writer.
    auto reader = RegistryHive::OpenFile(m_prefix.Path() / "hive.db", false);
    for (std::size_t index = 0; index < values.size(); ++index) {
        const std::u16string name = u"value" + String::FromUtf8(std::to_string(index)).Str();
        const auto read = reader->GetValue(u"Kinds", name);
        ASSERT_TRUE(read.has_value()) << index;
        EXPECT_EQ(KindOf(*read), KindOf(values[index])) << index;
        EXPECT_EQ(*read, values[index]) << index;
    }
    // A value written again with another kind takes that kind.
    hive->SetValue(u"Kinds", u"value1", std::uint32_t{5});
    // The reader sees the writer's later change of kind without being reopened.
    EXPECT_EQ(reader->GetValue(u"Kinds", u"value1"), RegistryData(std::uint32_t{5}));
    EXPECT_EQ(KindOf(Strings{}), RegistryValueKind::StringList);
}

// Names holding quotes, SQL comments, wildcard characters and a ?1 placeholder are stored and
// found as plain text. Each name lands under its own key, no lookup matches another name, and the
// unrelated Keep value survives.
TEST_F(RegistryHiveTest, NamesWithSqlTextAreOnlyNames) {
    const std::u16string names[] = {
        u"'; DROP TABLE registry_values; --", u"\"quoted\"", u"a'b''c", u"%_*?[]", u"x\") OR 1=1 --", u"?1",
    };
    auto hive = RegistryHive::OpenFile(m_prefix.Path() / "hive.db", true);
    hive->SetValue(u"Keep", u"Me", std::u16string(u"kept"));
    for (const auto& name : names) {
        hive->SetValue(u"Tricky\\" + name, name, std::u16string(name));
    }
    for (const auto& name : names) {
        EXPECT_EQ(hive->GetValue(u"Tricky\\" + name, name), RegistryData(name)) << String(name).ToUtf8();
        EXPECT_EQ(hive->ValueNames(u"Tricky\\" + name), Strings{name});
        EXPECT_FALSE(hive->GetValue(u"Tricky\\" + name, u"Me").has_value());
    }
    EXPECT_EQ(hive->SubKeyNames(u"Tricky").size(), std::size(names));
    EXPECT_EQ(hive->GetValue(u"Keep", u"Me"), RegistryData(std::u16string(u"kept")));
}

TEST_F(RegistryHiveTest, KeysValuesAndDeletion) {
    auto hive = RegistryHive::OpenFile(m_prefix.Path() / "hive.db", true);
    // The empty path names the root, which exists even in a new hive.
    EXPECT_TRUE(hive->KeyExists(u""));
    EXPECT_FALSE(hive->KeyExists(u"Software"));
    // Leading, trailing and doubled backslashes are ignored, and CreateKey makes every missing
    // level.
    hive->CreateKey(u"\\Software\\\\Halden Corporation\\");
    EXPECT_TRUE(hive->KeyExists(u"Software"));
    EXPECT_TRUE(hive->KeyExists(u"Software\\Halden Corporation"));
    EXPECT_EQ(hive->SubKeyNames(u""), Strings{u"Software"});
    EXPECT_EQ(hive->SubKeyNames(u"Absent"), Strings{});
    EXPECT_FALSE(hive->GetValue(u"Absent", u"x").has_value());
    EXPECT_FALSE(hive->GetValue(u"Software", u"x").has_value());

    hive->SetValue(u"", u"AtRoot", std::uint32_t{1});
    // A lone backslash also names the root, and the value name is matched without case.
    EXPECT_EQ(hive->GetValue(u"\\", u"atroot"), RegistryData(std::uint32_t{1}));
    // SetValue creates the missing keys New and Deep; the empty value name is a value like any
    // other.
    hive->SetValue(u"Software\\New\\Deep", u"", std::u16string(u"default"));
    EXPECT_EQ(hive->GetValue(u"software\\new\\deep", u""), RegistryData(std::u16string(u"default")));

    // DeleteValue returns true only when it removed something, and it leaves the key in place.
    EXPECT_TRUE(hive->DeleteValue(u"SOFTWARE\\NEW\\DEEP", u""));
    EXPECT_FALSE(hive->DeleteValue(u"Software\\New\\Deep", u""));
    EXPECT_FALSE(hive->DeleteValue(u"Absent", u""));
    EXPECT_TRUE(hive->KeyExists(u"Software\\New\\Deep"));
    EXPECT_EQ(hive->ValueNames(u"Software\\New\\Deep"), Strings{});
}

TEST_F(RegistryHiveTest, MissingMachineHiveReadsAsEmptyAndIsNotCreated) {
    // Opening the machine hive for reading creates no file. The reader acts as an empty hive,
    // refuses writes and key creation with AccessDenied, and picks up the file once a writer makes
    // it.
    auto reader = RegistryHive::OpenMachine(false);
    const auto file = RegistryHive::MachineHiveFile();
    EXPECT_EQ(file, m_prefix.Path() / "registry" / "machine.db");
    EXPECT_TRUE(reader->KeyExists(u""));
    EXPECT_FALSE(reader->KeyExists(u"Software"));
    EXPECT_FALSE(reader->GetValue(u"Software", u"x").has_value());
    EXPECT_EQ(reader->SubKeyNames(u""), Strings{});
    EXPECT_EQ(reader->ValueNames(u""), Strings{});
    EXPECT_EQ(failureOf([&] { reader->SetValue(u"Software", u"x", std::uint32_t{1}); }).kind,
              HostErrorKind::AccessDenied);
    EXPECT_EQ(failureOf([&] { reader->CreateKey(u"Software"); }).kind, HostErrorKind::AccessDenied);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Once a writer makes the hive, the same reader sees it.
    RegistryHive::OpenMachine(true)->SetValue(u"Software", u"x", std::uint32_t{1});
    EXPECT_EQ(reader->GetValue(u"software", u"X"), RegistryData(std::uint32_t{1}));
}

TEST_F(RegistryHiveTest, HiveFilesHaveTheirModesAndAPersistentJournal) {
    RegistryHive::OpenMachine(true)->SetValue(u"Software", u"x", std::uint32_t{1});
    const auto registry = m_prefix.Path() / "registry";
    EXPECT_EQ(modeOf(registry), std::filesystem::perms(0755));
    // The hive is its owner's; other users read the copy published with each write.
    EXPECT_EQ(modeOf(registry / "machine.db"), std::filesystem::perms(0600));
    EXPECT_EQ(modeOf(registry / "machine.db-snapshot"), std::filesystem::perms(0644));
    // journal_mode=TRUNCATE: the journal stays, empty, between writes.
    ASSERT_TRUE(std::filesystem::exists(registry / "machine.db-journal"));
    EXPECT_EQ(std::filesystem::file_size(registry / "machine.db-journal"), 0U);
    EXPECT_FALSE(std::filesystem::exists(registry / "machine.db-wal"));

    RegistryHive::OpenUser()->SetValue(u"Software", u"y", std::uint32_t{2});
    // Each user's hive is kept under registry/users, in a directory named by the effective user
    // id.
    const auto own = registry / "users" / std::to_string(geteuid());
    EXPECT_EQ(modeOf(own), std::filesystem::perms(0700));
    EXPECT_EQ(modeOf(own / "user.db"), std::filesystem::perms(0600));
    // As root, the users directory is 01777, which lets every user add a directory of their own
    // while the sticky bit protects each one. Otherwise it is 0700.
    EXPECT_EQ(modeOf(registry / "users"),
              geteuid() == 0 ? std::filesystem::perms(01777) : std::filesystem::perms(0700));
    // The two hives are separate.
    EXPECT_FALSE(RegistryHive::OpenMachine(false)->GetValue(u"Software", u"y").has_value());
    EXPECT_FALSE(RegistryHive::OpenUser()->GetValue(u"Software", u"x").has_value());
    // A fresh read-only SqliteHive on the user file must pass its integrity check.
    EXPECT_EQ(SqliteHive(own / "user.db", false).CheckIntegrity(), u"ok");
}

TEST_F(RegistryHiveTest, UserHiveDirectoryOpenToOthersIsRefused) {
    // A user hive directory that group and others can enter (0755) is refused with AccessDenied
    // before any file is made in it, and the message names the directory.
    const auto own = m_prefix.Path() / "registry" / "users" / std::to_string(geteuid());
    std::filesystem::create_directories(own);
    std::filesystem::permissions(own, std::filesystem::perms(0755));
    const Failure refused = failureOf([] { RegistryHive::OpenUser(); });
    EXPECT_EQ(refused.kind, HostErrorKind::AccessDenied);
    EXPECT_NE(refused.message.find(own.string()), std::string::npos) << refused.message;
    EXPECT_FALSE(std::filesystem::exists(own / "user.db"));
}

TEST_F(RegistryHiveTest, WriteProtectedHiveCannotBeOpenedWritable) {
    // Root ignores file modes, so the 0444 case below could not fail for root.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes every file; the unprivileged case is in RegistryProcessTest";
    }
    const auto file = m_prefix.Path() / "hive.db";
    RegistryHive::OpenFile(file, true)->SetValue(u"K", u"v", std::uint32_t{1});
    std::filesystem::permissions(file, std::filesystem::perms(0444));
    EXPECT_EQ(failureOf([&] { RegistryHive::OpenFile(file, true); }).kind, HostErrorKind::AccessDenied);
    // The read-only hive remains readable.
    EXPECT_EQ(RegistryHive::OpenFile(file, false)->GetValue(u"K", u"v"), RegistryData(std::uint32_t{1}));
}

TEST_F(RegistryHiveTest, AFileThatIsNoHiveIsCorrupt) {
    // 4096 bytes of 'x' sit at the machine hive path. Whether the open or the first lookup
    // notices, the kind must be Corrupt.
    m_prefix.WriteFile("registry/machine.db", std::string(4096, 'x'));
    EXPECT_EQ(failureOf([] { RegistryHive::OpenMachine(false)->KeyExists(u"Software"); }).kind,
              HostErrorKind::Corrupt);
}

// Each failure has its kind and names the hive's file, so that a person can
// find it.
TEST_F(RegistryHiveTest, FailuresHaveTheirKindAndNameTheFile) {
    using Halden::Qm::System::Host::SqliteDatabase;
    // make prepares the file at the path. writable chooses whether a write or a read is tried
    // through a hive opened read-only.
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& file);
        bool writable;
        HostErrorKind kind;
    };
    // Junk bytes and a foreign user_version are Corrupt. A symbolic link to a valid hive and a
    // directory at the path are IoFailure. A write through the read-only object is AccessDenied.
    const Case cases[] = {
        {"not a database",
         [](const std::filesystem::path& file) {
             std::filesystem::create_directories(file.parent_path());
             FILE* out = std::fopen(file.c_str(), "wb");
             const std::string junk(4096, 'x');
             std::fwrite(junk.data(), 1, junk.size(), out);
             std::fclose(out);
         },
         false, HostErrorKind::Corrupt},
        {"another schema version",
         [](const std::filesystem::path& file) {
             RegistryHive::OpenFile(file, true)->CreateKey(u"Software");
             // Opens the file directly to change the schema version the hive checks.
             SqliteDatabase::Open(file, 1000).Execute("PRAGMA user_version = 7");
         },
         false, HostErrorKind::Corrupt},
        {"a symbolic link",
         [](const std::filesystem::path& file) {
             const auto target = file.string() + ".target";
             RegistryHive::OpenFile(target, true)->CreateKey(u"Software");
             std::filesystem::create_symlink(target, file);
         },
         false, HostErrorKind::IoFailure},
        {"a directory", [](const std::filesystem::path& file) { std::filesystem::create_directories(file); },
         false, HostErrorKind::IoFailure},
        {"written while open for reading",
         [](const std::filesystem::path& file) {
             RegistryHive::OpenFile(file, true)->CreateKey(u"Software");
         },
         true, HostErrorKind::AccessDenied},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case gets its own file, so no hive object opened by an earlier case is reused.
        const auto file = m_prefix.Path() / ("case" + std::to_string(index++) + ".db");
        c.make(file);
        const Failure failure = failureOf([&] {
            const auto hive = RegistryHive::OpenFile(file, false);
            if (c.writable) {
                hive->SetValue(u"Software", u"x", std::uint32_t{1});
            } else {
                hive->GetValue(u"Software", u"x");
            }
        });
        EXPECT_EQ(failure.kind, c.kind) << c.name << ": " << failure.message;
        EXPECT_NE(failure.message.find(file.string()), std::string::npos)
            << c.name << ": " << failure.message;
    }
}

// A hive of schema version 1 (values in a table without row ids) is read as it
// is, and its first writer upgrades it to version 2 in one transaction, every
// key and value kept.
TEST_F(RegistryHiveTest, AVersionOneHiveIsReadAndUpgradedByItsFirstWriter) {
    using Halden::Qm::System::Host::SqliteDatabase;
    using Halden::Qm::System::Host::SqliteStatement;
    const auto file = m_prefix.Path() / "old.db";
    m_prefix.WriteFile("old.db", "");
    {
        auto old = SqliteDatabase::Open(file, 1000);
        // Builds the version 1 layout by hand. registry_values is a WITHOUT ROWID table keyed by
        // (key, folded). The file carries the hive's application_id and user_version 1, and
        // Software is key 1 under the root id 0.
        old.Execute(
            "PRAGMA journal_mode = TRUNCATE; PRAGMA encoding = 'UTF-16le';"
            "CREATE TABLE registry_keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
            "  name TEXT NOT NULL, folded TEXT NOT NULL);"
            "CREATE UNIQUE INDEX registry_keys_by_name ON registry_keys(parent, folded);"
            "CREATE TABLE registry_values(key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,"
            "  kind INTEGER NOT NULL CHECK (kind IN (1, 3, 4, 7)), data BLOB NOT NULL,"
            "  PRIMARY KEY (key, folded)) WITHOUT ROWID;"
            "PRAGMA application_id = 1213680978; PRAGMA user_version = 1;"
            "INSERT INTO registry_keys VALUES (1, 0, 'Software', 'software');");
        // Rows are inserted with bound parameters, so the lone surrogate and the 50000-byte blob
        // are stored exactly. Kind 1 holds text and kind 3 holds bytes.
        SqliteStatement insert = old.Prepare("INSERT INTO registry_values VALUES (1, ?1, ?2, ?3, ?4)");
        const std::u16string text = u"Aufnahmen \xDC00";
        const Bytes bytes(50'000, 0xA5);
        const struct {
            std::u16string name;
            std::int64_t kind;
        } rows[] = {{u"ÄRGER", 1}, {u"Large", 3}};
        for (const auto& row : rows) {
            const std::u16string folded = FoldCase(row.name);
            insert.BindText(1, row.name);
            insert.BindText(2, folded);
            insert.BindInteger(3, row.kind);
            if (row.kind == 1) {
                insert.BindText(4, text);
            } else {
                insert.BindBlob(4, bytes);
            }
            insert.Step();
            // Reset lets the same prepared statement run for the next row with fresh bindings.
            insert.Reset();
        }
    }
    const auto reader = RegistryHive::OpenFile(file, false);
    const auto expectValues = [&](const RegistryHive& hive) {
        EXPECT_EQ(hive.GetValue(u"SOFTWARE", u"ärger"), RegistryData(std::u16string(u"Aufnahmen \xDC00")));
        EXPECT_EQ(hive.GetValue(u"software", u"large"), RegistryData(Bytes(50'000, 0xA5)));
        Strings names = hive.ValueNames(u"Software");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (Strings{u"Large", u"ÄRGER"}));
    };
    expectValues(*reader);
    // Reading alone leaves the file at version 1.
    EXPECT_EQ(SqliteDatabase::Open(file, 1000).QueryInteger("PRAGMA user_version"), 1);

    // Opening for writing performs the upgrade before returning.
    const auto writer = RegistryHive::OpenFile(file, true);
    auto upgraded = SqliteDatabase::Open(file, 1000);
    EXPECT_EQ(upgraded.QueryInteger("PRAGMA user_version"), 2);
    // registry_values is now an ordinary rowid table; the LIKE test yields the text 0.
    EXPECT_EQ(upgraded.QueryText(
                  "SELECT sql LIKE '%WITHOUT ROWID%' FROM sqlite_schema WHERE name = 'registry_values'"),
              u"0");
    expectValues(*writer);
    // The reader opened before the upgrade still reads the rebuilt tables.
    expectValues(*reader);
    writer->SetValue(u"Software", u"ärger", std::uint32_t{2}); // the unique name index still decides
    // Still two names, because the write matched ÄRGER by folding and replaced it rather than
    // adding a row.
    EXPECT_EQ(reader->ValueNames(u"software").size(), 2U);
    EXPECT_EQ(reader->GetValue(u"software", u"ÄRGER"), RegistryData(std::uint32_t{2}));
    EXPECT_EQ(SqliteHive(file, false).CheckIntegrity(), u"ok");
}

// One hive object per file and access for the whole process, shared by its
// threads: their writes all land and their reads see them.
TEST_F(RegistryHiveTest, OneSharedHivePerFileAndAccess) {
    const auto file = m_prefix.Path() / "hive.db";
    const auto writer = RegistryHive::OpenFile(file, true);
    // OpenFile returns the same shared object for the same file and access, and a separate object
    // for each access.
    EXPECT_EQ(RegistryHive::OpenFile(file, true), writer);
    const auto reader = RegistryHive::OpenFile(file, false);
    EXPECT_NE(reader, writer);
    EXPECT_EQ(RegistryHive::OpenFile(file, false), reader);
    EXPECT_EQ(RegistryHive::OpenUser(), RegistryHive::OpenUser());
    EXPECT_EQ(RegistryHive::OpenMachine(false), RegistryHive::OpenMachine(false));

    // Four threads each write 40 values under their own key through the cached writer, and read
    // each value back at once through the cached reader; any mismatch counts as a failure.
    // Afterwards the root has exactly four subkeys, and one thread's key holds all 40 values.
    constexpr int kThreads = 4;
    constexpr int kWrites = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            const std::u16string key = u"Thread" + String::FromUtf8(std::to_string(thread)).Str();
            for (int write = 0; write < kWrites; ++write) {
                const std::u16string name = u"v" + String::FromUtf8(std::to_string(write)).Str();
                RegistryHive::OpenFile(file, true)->SetValue(key, name, static_cast<std::uint32_t>(write));
                if (RegistryHive::OpenFile(file, false)->GetValue(key, name) !=
                    RegistryData(static_cast<std::uint32_t>(write))) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(reader->SubKeyNames(u"").size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(reader->ValueNames(u"Thread3").size(), static_cast<std::size_t>(kWrites));
}

// A file replaced at the hive's path (or given another mode) is opened anew;
// holders of the old hive keep reading the file they opened.
TEST_F(RegistryHiveTest, AReplacedFileIsOpenedAnew) {
    const auto file = m_prefix.Path() / "hive.db";
    const auto other = m_prefix.Path() / "other.db";
    RegistryHive::OpenFile(file, true)->SetValue(u"K", u"which", std::u16string(u"first"));
    RegistryHive::OpenFile(other, true)->SetValue(u"K", u"which", std::u16string(u"second"));
    const auto before = RegistryHive::OpenFile(file, false);
    EXPECT_EQ(before->GetValue(u"K", u"which"), RegistryData(std::u16string(u"first")));

    // rename puts another file at the same path. OpenFile notices the different file and returns a
    // new object, while before keeps reading the file it opened.
    std::filesystem::rename(other, file);
    const auto after = RegistryHive::OpenFile(file, false);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->GetValue(u"K", u"which"), RegistryData(std::u16string(u"second")));
    EXPECT_EQ(RegistryHive::OpenFile(file, true)->GetValue(u"K", u"which"),
              RegistryData(std::u16string(u"second")));
    EXPECT_EQ(before->GetValue(u"K", u"which"), RegistryData(std::u16string(u"first")));

    // A change of mode alone also makes OpenFile open the file anew.
    std::filesystem::permissions(file, std::filesystem::perms(0600));
    EXPECT_NE(RegistryHive::OpenFile(file, false), after);
}

// Key ids a connection remembers are dropped when another connection changed
// the hive: here a key is removed behind its back and made again with another
// id.
TEST_F(RegistryHiveTest, RememberedKeysFollowChangesByOthers) {
    const auto file = m_prefix.Path() / "hive.db";
    const auto hive = RegistryHive::OpenFile(file, true);
    hive->SetValue(u"Software\\Halden", u"v", std::uint32_t{1});
    EXPECT_EQ(hive->GetValue(u"software\\halden", u"V"), RegistryData(std::uint32_t{1}));
    {
        auto other = Halden::Qm::System::Host::SqliteDatabase::Open(file, 1000);
        // A second connection deletes every value and every key below the top level, which removes
        // Halden. It then recreates Halden as id 1000 under Software and stores 2 as kind 4 in v.
        // Any id the hive cached for Software\Halden is now stale.
        other.Execute("BEGIN IMMEDIATE;"
                      "DELETE FROM registry_values;"
                      "DELETE FROM registry_keys WHERE parent <> 0;"
                      "INSERT INTO registry_keys(id, parent, name, folded) "
                      "  SELECT 1000, id, 'Halden', 'halden' FROM registry_keys WHERE parent = 0;"
                      "INSERT INTO registry_values VALUES (1000, 'v', 'v', 4, 2);"
                      "COMMIT;");
    }
    // The read must resolve the new id 1000; the old id would find no value.
    EXPECT_EQ(hive->GetValue(u"software\\halden", u"V"), RegistryData(std::uint32_t{2}));
    // Deeper must be attached to id 1000, as the listing from a fresh reader shows.
    hive->SetValue(u"Software\\Halden\\Deeper", u"w", std::uint32_t{3});
    EXPECT_EQ(RegistryHive::OpenFile(file, false)->SubKeyNames(u"Software\\Halden"), Strings{u"Deeper"});
}

// After a fork the child opens connections of its own, also for a hive object
// it inherited, and the parent's keep working.
TEST_F(RegistryHiveTest, AForkedChildUsesConnectionsOfItsOwn) {
    const auto file = m_prefix.Path() / "hive.db";
    const auto inherited = RegistryHive::OpenFile(file, true);
    inherited->SetValue(u"K", u"parent", std::uint32_t{1});
    // RunInChild returns the child's exit code. The codes 10, 11 and 12 tell which check failed.
    const int code = Halden::Qm::Testing::RunInChild([&] {
        if (inherited->GetValue(u"K", u"parent") != RegistryData(std::uint32_t{1})) {
            return 10;
        }
        inherited->SetValue(u"K", u"child", std::uint32_t{2});
        const auto opened = RegistryHive::OpenFile(file, true);
        if (opened == inherited) {
            return 11; // the cache must not hand out the parent's hive
        }
        opened->SetValue(u"K", u"child2", std::uint32_t{3});
        // parent, child and child2 make three names.
        return RegistryHive::OpenFile(file, false)->ValueNames(u"K").size() == 3 ? 0 : 12;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(inherited->GetValue(u"K", u"child"), RegistryData(std::uint32_t{2}));
    inherited->SetValue(u"K", u"after", std::uint32_t{4});
    // parent, child, child2 and after make four, so the child's writes reached the file.
    EXPECT_EQ(RegistryHive::OpenFile(file, false)->ValueNames(u"K").size(), 4U);
    EXPECT_EQ(SqliteHive(file, false).CheckIntegrity(), u"ok");
}

// Forks while other threads are in the middle of hive work: every child can
// use the hive at once (no lock of a thread it does not have stays held). The
// busy writer keeps to a hive of its own, so that it cannot starve the child
// of the write lock.
TEST_F(RegistryHiveTest, ForksDuringHiveWorkLeaveTheChildUsable) {
    if (Halden::Qm::Testing::kAddressSanitizer) {
        // The sanitizer's fork locks its stack depot before the fork handlers
        // run; a worker that allocates inside hive work then waits for it while
        // the fork waits for the worker.
        GTEST_SKIP() << "a fork that waits for other threads cannot run under the address sanitizer";
    }
    const auto file = m_prefix.Path() / "hive.db";
    const auto busy = m_prefix.Path() / "busy.db";
    RegistryHive::OpenFile(file, true)->SetValue(u"K", u"n", std::uint32_t{0});
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    // Worker 0 writes busy.db and worker 1 reads hive.db, both through the cache, until stop is
    // set. Each fork therefore happens while a worker may be inside hive code.
    for (int worker = 0; worker < 2; ++worker) {
        workers.emplace_back([&, worker] {
            for (std::uint32_t round = 0; !stop; ++round) {
                if (worker == 0) {
                    RegistryHive::OpenFile(busy, true)->SetValue(u"K", u"n", round);
                } else {
                    RegistryHive::OpenFile(file, false)->GetValue(u"K", u"n");
                }
            }
        });
    }
    for (int fork = 0; fork < 20; ++fork) {
        const int code = Halden::Qm::Testing::RunInChild([&] {
            // The child must write and read hive.db at once. A lock left held by a worker at the
            // moment of the fork would make this block or fail.
            RegistryHive::OpenFile(file, true)->SetValue(u"Children", u"c", static_cast<std::uint32_t>(fork));
            return RegistryHive::OpenFile(file, false)->GetValue(u"children", u"C") ==
                           RegistryData(static_cast<std::uint32_t>(fork))
                       ? 0
                       : 1;
        });
        EXPECT_EQ(code, 0) << fork;
    }
    stop = true;
    for (auto& worker : workers) {
        worker.join();
    }
    // After twenty forks the file must still pass its integrity check.
    EXPECT_EQ(SqliteHive(file, false).CheckIntegrity(), u"ok");
}

} // namespace
