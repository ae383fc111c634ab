#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "System/Exception.h"
#include "System/String.h"
#include "host/CaseFold.h"
#include "host/RegistryHive.h"
#include "host/SqliteHive.h"
#include "support/TestPrefix.h"

namespace {

using Halden::Qm::System::String;
using Halden::Qm::System::UnauthorizedAccessException;
using Halden::Qm::System::Host::FoldCase;
using Halden::Qm::System::Host::KindOf;
using Halden::Qm::System::Host::RegistryData;
using Halden::Qm::System::Host::RegistryHive;
using Halden::Qm::System::Host::RegistryValueKind;
using Halden::Qm::System::Host::SqliteHive;
using RegistryHiveTest = Halden::Qm::Testing::PrefixTest;
using Strings = std::vector<std::u16string>;
using Bytes = std::vector<std::uint8_t>;

std::filesystem::perms modeOf(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions();
}

TEST(CaseFold, FoldsCodePointByCodePoint) {
    EXPECT_EQ(FoldCase(u"ÄRGER"), u"ärger");
    EXPECT_EQ(FoldCase(u"\U00010400x"), u"\U00010428x"); // a supplementary letter
    EXPECT_EQ(FoldCase(u"a\xD800"
                       u"B"),
              u"a\xD800"
              u"b"); // an unpaired surrogate stays
}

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
    const Strings keys = hive->SubKeyNames(u"cases");
    EXPECT_EQ(keys.size(), std::size(cases) - 1); // "ß" found the key "ẞ" made before it
    EXPECT_NE(std::find(keys.begin(), keys.end(), u"ÄRGER"), keys.end());
}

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
    EXPECT_EQ(reader->GetValue(u"Kinds", u"value1"), RegistryData(std::uint32_t{5}));
    EXPECT_EQ(KindOf(Strings{}), RegistryValueKind::StringList);
}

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
    EXPECT_TRUE(hive->KeyExists(u""));
    EXPECT_FALSE(hive->KeyExists(u"Software"));
    hive->CreateKey(u"\\Software\\\\Halden Corporation\\");
    EXPECT_TRUE(hive->KeyExists(u"Software"));
    EXPECT_TRUE(hive->KeyExists(u"Software\\Halden Corporation"));
    EXPECT_EQ(hive->SubKeyNames(u""), Strings{u"Software"});
    EXPECT_EQ(hive->SubKeyNames(u"Absent"), Strings{});
    EXPECT_FALSE(hive->GetValue(u"Absent", u"x").has_value());
    EXPECT_FALSE(hive->GetValue(u"Software", u"x").has_value());

    hive->SetValue(u"", u"AtRoot", std::uint32_t{1});
    EXPECT_EQ(hive->GetValue(u"\\", u"atroot"), RegistryData(std::uint32_t{1}));
    hive->SetValue(u"Software\\New\\Deep", u"", std::u16string(u"default"));
    EXPECT_EQ(hive->GetValue(u"software\\new\\deep", u""), RegistryData(std::u16string(u"default")));

    EXPECT_TRUE(hive->DeleteValue(u"SOFTWARE\\NEW\\DEEP", u""));
    EXPECT_FALSE(hive->DeleteValue(u"Software\\New\\Deep", u""));
    EXPECT_FALSE(hive->DeleteValue(u"Absent", u""));
    EXPECT_TRUE(hive->KeyExists(u"Software\\New\\Deep"));
    EXPECT_EQ(hive->ValueNames(u"Software\\New\\Deep"), Strings{});
}

TEST_F(RegistryHiveTest, MissingMachineHiveReadsAsEmptyAndIsNotCreated) {
    auto reader = RegistryHive::OpenMachine(false);
    const auto file = RegistryHive::MachineHiveFile();
    EXPECT_EQ(file, m_prefix.Path() / "registry" / "machine.db");
    EXPECT_TRUE(reader->KeyExists(u""));
    EXPECT_FALSE(reader->KeyExists(u"Software"));
    EXPECT_FALSE(reader->GetValue(u"Software", u"x").has_value());
    EXPECT_EQ(reader->SubKeyNames(u""), Strings{});
    EXPECT_EQ(reader->ValueNames(u""), Strings{});
    EXPECT_THROW(reader->SetValue(u"Software", u"x", std::uint32_t{1}), UnauthorizedAccessException);
    EXPECT_THROW(reader->CreateKey(u"Software"), UnauthorizedAccessException);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Once a writer makes the hive, the same reader sees it.
    RegistryHive::OpenMachine(true)->SetValue(u"Software", u"x", std::uint32_t{1});
    EXPECT_EQ(reader->GetValue(u"software", u"X"), RegistryData(std::uint32_t{1}));
}

TEST_F(RegistryHiveTest, HiveFilesHaveTheirModesAndAPersistentJournal) {
    RegistryHive::OpenMachine(true)->SetValue(u"Software", u"x", std::uint32_t{1});
    const auto registry = m_prefix.Path() / "registry";
    EXPECT_EQ(modeOf(registry), std::filesystem::perms(0755));
    EXPECT_EQ(modeOf(registry / "machine.db"), std::filesystem::perms(0644));
    // journal_mode=TRUNCATE: the journal stays, empty, between writes.
    ASSERT_TRUE(std::filesystem::exists(registry / "machine.db-journal"));
    EXPECT_EQ(std::filesystem::file_size(registry / "machine.db-journal"), 0U);
    EXPECT_FALSE(std::filesystem::exists(registry / "machine.db-wal"));

    RegistryHive::OpenUser()->SetValue(u"Software", u"y", std::uint32_t{2});
    const auto own = registry / "users" / std::to_string(geteuid());
    EXPECT_EQ(modeOf(own), std::filesystem::perms(0700));
    EXPECT_EQ(modeOf(own / "user.db"), std::filesystem::perms(0600));
    EXPECT_EQ(modeOf(registry / "users"),
              geteuid() == 0 ? std::filesystem::perms(01777) : std::filesystem::perms(0700));
    // The two hives are separate.
    EXPECT_FALSE(RegistryHive::OpenMachine(false)->GetValue(u"Software", u"y").has_value());
    EXPECT_FALSE(RegistryHive::OpenUser()->GetValue(u"Software", u"x").has_value());
    EXPECT_EQ(SqliteHive(own / "user.db", false).CheckIntegrity(), u"ok");
}

TEST_F(RegistryHiveTest, UserHiveDirectoryOpenToOthersIsRefused) {
    const auto own = m_prefix.Path() / "registry" / "users" / std::to_string(geteuid());
    std::filesystem::create_directories(own);
    std::filesystem::permissions(own, std::filesystem::perms(0755));
    EXPECT_THROW(RegistryHive::OpenUser(), UnauthorizedAccessException);
    EXPECT_FALSE(std::filesystem::exists(own / "user.db"));
}

TEST_F(RegistryHiveTest, WriteProtectedHiveCannotBeOpenedWritable) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes every file; the unprivileged case is in RegistryProcessTest";
    }
    const auto file = m_prefix.Path() / "hive.db";
    RegistryHive::OpenFile(file, true)->SetValue(u"K", u"v", std::uint32_t{1});
    std::filesystem::permissions(file, std::filesystem::perms(0444));
    EXPECT_THROW(RegistryHive::OpenFile(file, true), UnauthorizedAccessException);
    EXPECT_EQ(RegistryHive::OpenFile(file, false)->GetValue(u"K", u"v"), RegistryData(std::uint32_t{1}));
}

TEST_F(RegistryHiveTest, AFileThatIsNoHiveIsAnIOError) {
    m_prefix.WriteFile("registry/machine.db", std::string(4096, 'x'));
    EXPECT_THROW(RegistryHive::OpenMachine(false)->KeyExists(u"Software"),
                 Halden::Qm::System::IO::IOException);
}

} // namespace
