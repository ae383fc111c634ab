// The string tables of StandardRes.dll, built from resources/root.txt and
// resources/ja.txt by WindowsStringTable.py, read through ResourceModule.
// StandardRes.dll lies beside the test program; StandardResTexts.inc, which
// the generator writes from the same sources, lists every text it must hold.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/ResourceModule.h"

namespace {

using Halden::Qm::System::Host::ResourceModule;
using Halden::Qm::System::Host::UserUiLocale;

struct SourceText {
    std::uint16_t language;
    std::uint32_t id;
    std::u16string_view text;
};

constexpr SourceText kSourceTexts[] = {
#include "StandardResTexts.inc"
};

constexpr std::uint16_t kEnglish = 0x0409;
constexpr std::uint16_t kJapanese = 0x0411;

// Asks Windows for the running program's path, doubling the buffer while the answer fills it
// completely, since a full buffer may mean the path was cut short: a 300-character path first
// returns 260 in a 260-character buffer, so the call is repeated with 520.
std::filesystem::path ProgramFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

// Gives the package path without ".dll", the form ResourceModule::Open expects;
// MissingOrBrokenPackageGivesNull shows that the full file name is refused.
std::filesystem::path Package() { return ProgramFolder() / "StandardRes"; }

// Uses += so ".dll" is added to the last name rather than starting a new path component, giving
// "StandardRes.dll" beside the program.
std::filesystem::path PackageFile() {
    auto file = Package();
    file += ".dll";
    return file;
}

// EXPECT_TRUE records a failed open without ending the test, because a helper that returns a value
// cannot use ASSERT; callers ASSERT on the null pointer it passes back.
std::unique_ptr<ResourceModule> Open(const std::string& locale) {
    auto module = ResourceModule::Open(Package(), locale);
    EXPECT_TRUE(module) << "StandardRes.dll beside the test, locale " << locale;
    return module;
}

// A folder of this test's own, removed at the end.
class TemporaryFolder {
public:
    // The process id and the tick count go into the name so that test processes running at the
    // same time do not share a folder.
    TemporaryFolder()
        : m_path(std::filesystem::temp_directory_path() /
                 ("StringTableTest-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(GetTickCount64()))) {
        std::filesystem::create_directories(m_path);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Each generated entry is looked up in the table of its language, and its text is compared unit by
// unit with what the module returns.
TEST(StringTable, HoldsEveryTextOfBothSources) {
    const auto english = Open("root");
    const auto japanese = Open("ja_JP");
    ASSERT_TRUE(english && japanese);
    std::size_t englishCount = 0;
    std::size_t japaneseCount = 0;
    for (const SourceText& source : kSourceTexts) {
        // Only English and Japanese entries are expected, so an entry in any other language stops
        // the test here.
        ASSERT_TRUE(source.language == kEnglish || source.language == kJapanese);
        const auto& module = source.language == kEnglish ? english : japanese;
        (source.language == kEnglish ? englishCount : japaneseCount) += 1;
        // Find gives an empty optional for an id the table lacks, and its value is compared as
        // UTF-16 text.
        const auto found = module->Find(source.id);
        if (source.text.empty()) {
            // An empty text cannot be told from a missing one in a string table.
            EXPECT_TRUE(!found || source.language != kEnglish) << source.id;
            continue;
        }
        // ASSERT stops at the first missing id, so a broken table reports one failure rather than
        // thousands.
        ASSERT_TRUE(found) << "id " << source.id << " language " << source.language;
        EXPECT_TRUE(*found == source.text) << "id " << source.id << " language " << source.language;
    }
    // Both sources made it into the list: neither table was skipped.
    EXPECT_GT(englishCount, 1000U);
    EXPECT_GT(japaneseCount, 1000U);
}

// The ids cover plain words, quotation marks that differ between the languages, and printf-style
// placeholders that must reach the table unchanged, with one case for each language.
TEST(StringTable, KnownTextsInEachLanguage) {
    struct Case {
        const char* locale;
        std::uint32_t id;
        std::u16string_view text;
    };
    const Case cases[] = {
        {"root", 10004, u"Unexpected Trouble"},
        {"ja_JP", 10004, u"予期しない問題"},
        {"root", 30090, u"\"%s\""},
        {"ja_JP", 30090, u"「%s」"},
        {"root", 10000, u"%s (version %s, code %d, context %d, detail %d/%d)"},
        {"ja_JP", 10000, u"%s（バージョン %s、コード %d、コンテキスト %d、詳細 %d/%d）"},
        {"ja_JP", 1000, u"標準画質 (SP)"},
        {"root", 1000, u"Standard Play (SP)"},
    };
    for (const Case& c : cases) {
        const auto module = Open(c.locale);
        ASSERT_TRUE(module);
        const auto found = module->Find(c.id);
        ASSERT_TRUE(found) << c.locale << " " << c.id;
        EXPECT_TRUE(*found == c.text) << c.locale << " " << c.id;
        // The module reports the locale string exactly as it was given to Open.
        EXPECT_EQ(module->Locale(), c.locale);
    }
}

// Every Japanese spelling opens the Japanese table, whether it uses an underscore, a hyphen, no
// region or a codeset suffix. Any other name, including an empty one, opens the English root
// table.
TEST(StringTable, LocaleChoosesTheTableAndOthersFallBackToEnglish) {
    const std::u16string_view english = u"Unexpected Trouble";
    const std::u16string_view japanese = u"予期しない問題";
    struct Case {
        const char* locale;
        std::u16string_view text;
    };
    const Case cases[] = {
        {"ja_JP", japanese}, {"ja-JP", japanese}, {"ja", japanese},   {"ja_JP.UTF-8", japanese},
        {"root", english},   {"en_US", english},  {"en_GB", english}, {"fr_FR", english},
        {"de-DE", english},  {"", english},       {"xx_YY", english}, {"C", english},
    };
    for (const Case& c : cases) {
        const auto module = Open(c.locale);
        ASSERT_TRUE(module);
        // Id 10004 differs between the two tables, so its text shows which table was chosen.
        const auto found = module->Find(10004);
        ASSERT_TRUE(found) << c.locale;
        EXPECT_TRUE(*found == c.text) << c.locale;
    }
}

TEST(StringTable, MissingIdsGiveNothing) {
    for (const char* locale : {"root", "ja_JP"}) {
        const auto module = Open(locale);
        ASSERT_TRUE(module);
        // 10001 shares its block with 10000 and 10004; 0x100000 + 10004 would
        // name 10004's block if the block number (id / 16 + 1) were cut to 16 bits.
        for (const std::uint32_t id :
             {0U, 10001U, 10003U, 65535U, 65536U + 10004U, 0x100000U + 10004U, 0xFFFFFFFFU}) {
            // Each of these ids, from 0 to 0xFFFFFFFF, must give an empty optional in both tables.
            EXPECT_FALSE(module->Find(id)) << locale << " " << id;
        }
    }
}

TEST(StringTable, MissingOrBrokenPackageGivesNull) {
    TemporaryFolder folder;
    EXPECT_FALSE(ResourceModule::Open(folder.Path() / "NoSuchStrings", "root"));
    // This file holds resource source text, not a module, so opening it must fail rather than read
    // the text.
    std::ofstream(folder.Path() / "NotADll.dll") << "root:table { 1 { \"text\" } }\n";
    EXPECT_FALSE(ResourceModule::Open(folder.Path() / "NotADll", "root"));
    // The path names the package without its extension.
    EXPECT_FALSE(ResourceModule::Open(PackageFile(), "root"));
}

// Results are stored in bools and the current folder is restored before any check runs. The
// temporary folder cannot be removed while it is still the current folder.
TEST(StringTable, BareNameIsLookedForBesideTheProgramNotInTheCurrentFolder) {
    TemporaryFolder folder;
    const std::string decoy = "DecoyStrings" + std::to_string(GetCurrentProcessId());
    std::filesystem::copy_file(PackageFile(), folder.Path() / (decoy + ".dll"));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    const bool decoyOpened = ResourceModule::Open(decoy, "root") != nullptr;
    const bool besideOpened = ResourceModule::Open("StandardRes", "root") != nullptr;
    // With the full path the decoy copy opens, which shows that the bare-name failure comes from
    // where Open looks, not from the copy.
    const bool explicitOpened = ResourceModule::Open(folder.Path() / decoy, "root") != nullptr;
    std::filesystem::current_path(previous);
    EXPECT_FALSE(decoyOpened);
    EXPECT_TRUE(besideOpened);
    EXPECT_TRUE(explicitOpened);
}

TEST(UserUiLocale, IsAnIcuLocaleIdThatOpensATable) {
    const std::string locale = UserUiLocale();
    ASSERT_FALSE(locale.empty());
    // The ICU form uses an underscore and carries no script, codeset or keyword separators.
    EXPECT_EQ(locale.find_first_of("-.@"), std::string::npos) << locale;
    // It names the user's UI language (under Wine: LC_ALL at the start).
    std::wstring name(locale.begin(), locale.end());
    // The ICU id becomes a Windows locale name for the comparison, so "ja_JP" becomes L"ja-JP".
    std::replace(name.begin(), name.end(), L'_', L'-');
    EXPECT_EQ(PRIMARYLANGID(LANGIDFROMLCID(LocaleNameToLCID(name.c_str(), 0))),
              PRIMARYLANGID(GetUserDefaultUILanguage()))
        << locale;
    const auto module = ResourceModule::Open(Package(), locale);
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->Find(10004));
}

} // namespace
