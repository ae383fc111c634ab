#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Halden::Qm::System::Host {

// A string table addressed by number: a compiled ICU resource package
// (<name>.dat) with a root table and one table per language, read with ICU's
// locale fallback (ja_JP -> ja -> root).
class ResourceModule {
public:
    // package is the path without ".dat". Null when the package cannot be opened.
    static std::unique_ptr<ResourceModule> Open(const std::filesystem::path& package,
                                                const std::string& locale);
    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    // The text of string id, or nothing when the table has none. The view stays
    // valid as long as the module is open.
    std::optional<std::u16string_view> Find(std::uint32_t id) const;

    const std::string& Locale() const noexcept { return m_locale; }

private:
    struct Bundle;
    ResourceModule(std::unique_ptr<Bundle> bundle, std::string locale);
    std::unique_ptr<Bundle> m_bundle;
    std::string m_locale;
};

// The user's UI language as an ICU locale id, from LC_ALL, LC_MESSAGES or LANG
// (the first one set): "ja_JP.UTF-8" gives "ja_JP"; C, POSIX or nothing give "root".
std::string UserUiLocale();

} // namespace Halden::Qm::System::Host
