#include "host/ResourceModule.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <span>
#include <system_error>
#include <vector>

#include "host/windows/Handles.h"
#include "host/windows/VistaKernelCalls.h"
#include "host/windows/WideText.h"

namespace Halden::Qm::System::Host {

namespace {

using Windows::UniqueModule;

// English is the root table: the fallback for every other language.
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// A string table holds ids 0 to 65535, sixteen to a block named id / 16 + 1.
constexpr std::uint32_t kLastId = 0xFFFF;
constexpr std::uint32_t kStringsPerBlock = 16;

// RT_STRING as the W functions take it (RT_STRING itself follows UNICODE).
const LPCWSTR kStringType = MAKEINTRESOURCEW(6);

// The language a locale id names: "ja_JP", "ja-JP", "ja", "ja_JP.UTF-8".
// "root", an empty name and names Windows does not know mean English.
LANGID LanguageOfLocale(const std::string& locale) {
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    std::replace(name.begin(), name.end(), '_', '-');
    if (name.empty() || name == "root") {
        return kEnglish;
    }
    const std::wstring wide = Windows::WideFromUtf8(name);
    const LCID lcid = Windows::LcidOfLocaleName(wide);
    const LANGID language = LANGIDFROMLCID(lcid);
    // Unknown names come back as 0 or as one of the custom locale ids, whose
    // primary language is neutral.
    return PRIMARYLANGID(language) == LANG_NEUTRAL ? kEnglish : language;
}

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages) {
    // No exception may cross the system's frames: out of memory ends the
    // enumeration, and English is chosen.
    try {
        reinterpret_cast<std::set<LANGID>*>(languages)->insert(language);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

// Block names are numbers (id / 16 + 1); a named block holds no string ids.
BOOL CALLBACK AddBlockName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
    if (!IS_INTRESOURCE(name)) {
        return TRUE;
    }
    try {
        reinterpret_cast<std::set<WORD>*>(names)->insert(
            static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

// The string table's blocks, by name; read once when the module opens.
std::set<WORD> BlockNames(HMODULE module) {
    std::set<WORD> names;
    EnumResourceNamesW(module, kStringType, AddBlockName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

// The table to read: the requested language itself, else another table of
// the same language (en-GB asked, en-US there), else English. The module's
// own choice (LoadStringW) follows the process's UI language, not the caller.
LANGID ChooseLanguage(HMODULE module, const std::set<WORD>& blocks, LANGID wanted) {
    std::set<LANGID> languages;
    for (const WORD block : blocks) {
        EnumResourceLanguagesW(module, kStringType, MAKEINTRESOURCEW(block), AddLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
    }
    if (languages.count(wanted) != 0) {
        return wanted;
    }
    const auto sameLanguage = std::find_if(languages.begin(), languages.end(), [&](LANGID language) {
        return PRIMARYLANGID(language) == PRIMARYLANGID(wanted);
    });
    return sameLanguage != languages.end() ? *sameLanguage : kEnglish;
}

// A block of one language's table: a run of sixteen strings, each a 16-bit
// length and that many UTF-16 units. Empty when the table has no such block.
std::span<const unsigned char> FindBlock(HMODULE module, LANGID language, WORD block) {
    HRSRC found = FindResourceExW(module, kStringType, MAKEINTRESOURCEW(block), language);
    if (found == nullptr) {
        return {};
    }
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const unsigned char*>(loaded == nullptr ? nullptr : LockResource(loaded));
    return data == nullptr ? std::span<const unsigned char>() : std::span<const unsigned char>(data, size);
}

// The strings of a block, by index; an empty one is how a block says "none".
// The block is read defensively: a length that runs past the block ends it.
using BlockTexts = std::array<std::u16string_view, kStringsPerBlock>;

BlockTexts TextsOfBlock(std::span<const unsigned char> data) {
    BlockTexts texts{};
    const std::size_t size = data.size();
    std::size_t offset = 0;
    for (std::uint32_t at = 0; at < kStringsPerBlock; ++at) {
        std::uint16_t length = 0;
        if (size - offset < sizeof length) {
            break;
        }
        std::memcpy(&length, data.data() + offset, sizeof length);
        offset += sizeof length;
        if (length > (size - offset) / sizeof(char16_t)) {
            break;
        }
        texts[at] = std::u16string_view(reinterpret_cast<const char16_t*>(data.data() + offset), length);
        offset += std::size_t{length} * sizeof(char16_t);
    }
    return texts;
}

// The folder of the program's own file (not the library's: a bare name is
// what a caller gives when the library could not name its own file).
std::filesystem::path ProgramFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

} // namespace

// A resource-only DLL mapped as data: nothing in it runs. Its texts are
// found once, when the module opens, the chosen language's with English
// filling what it lacks (like the root fallback of the ICU package): the
// mapping never changes while the module is open, and every text the library
// shows is looked up here, from any thread, without a lock, by two indexes.
struct ResourceModule::Bundle {
    UniqueModule module;
    LANGID language = kEnglish;
    std::vector<BlockTexts> blocks;
    // Where each block name's texts are in blocks, plus one; 0 for a block
    // the table does not have.
    std::vector<std::uint16_t> positions;

    void FindBlocks(const std::set<WORD>& names) {
        positions.assign(std::size_t{kLastId / kStringsPerBlock + 2}, 0);
        for (const WORD block : names) {
            if (block == 0 || block >= positions.size()) {
                continue;
            }
            BlockTexts texts = TextsOfBlock(FindBlock(module.Get(), language, block));
            if (language != kEnglish) {
                const BlockTexts english = TextsOfBlock(FindBlock(module.Get(), kEnglish, block));
                for (std::size_t at = 0; at < kStringsPerBlock; ++at) {
                    if (texts[at].empty()) {
                        texts[at] = english[at];
                    }
                }
            }
            blocks.push_back(texts);
            positions[block] = static_cast<std::uint16_t>(blocks.size());
        }
    }

    std::u16string_view Find(std::uint32_t id) const {
        const std::uint16_t position = positions[id / kStringsPerBlock + 1];
        return position == 0 ? std::u16string_view() : blocks[position - 1][id % kStringsPerBlock];
    }
};

ResourceModule::ResourceModule(std::unique_ptr<Bundle> bundle, std::string locale)
    : m_bundle(std::move(bundle)), m_locale(std::move(locale)) {}

ResourceModule::~ResourceModule() = default;

std::unique_ptr<ResourceModule> ResourceModule::Open(const std::filesystem::path& package,
                                                     const std::string& locale) {
    std::filesystem::path file = package;
    file += L".dll";
    if (!file.has_parent_path()) {
        // A bare name is looked for beside the program only, never along the
        // DLL search path with its current folder, where anyone may have put
        // a file of that name.
        const auto folder = ProgramFolder();
        if (folder.empty()) {
            return nullptr;
        }
        file = folder / file;
    }
    // Absolute: a relative path is the caller's, against the current folder,
    // never a search.
    std::error_code error;
    file = std::filesystem::absolute(file, error);
    if (error) {
        return nullptr;
    }
    auto bundle = std::make_unique<Bundle>();
    bundle->module.reset(
        LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!bundle->module) {
        return nullptr;
    }
    const std::set<WORD> names = BlockNames(bundle->module.Get());
    bundle->language = ChooseLanguage(bundle->module.Get(), names, LanguageOfLocale(locale));
    bundle->FindBlocks(names);
    return std::unique_ptr<ResourceModule>(new ResourceModule(std::move(bundle), locale));
}

std::optional<std::u16string_view> ResourceModule::Find(std::uint32_t id) const {
    if (id > kLastId) {
        return std::nullopt;
    }
    const std::u16string_view text = m_bundle->Find(id);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::string UserUiLocale() {
    const std::wstring name = Windows::LocaleNameOfLcid(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT));
    if (name.empty()) {
        return "root";
    }
    // "ja-JP" in the ICU form the callers share with Linux: "ja_JP".
    std::string locale = Windows::Utf8(name);
    std::replace(locale.begin(), locale.end(), '-', '_');
    return locale;
}

} // namespace Halden::Qm::System::Host
