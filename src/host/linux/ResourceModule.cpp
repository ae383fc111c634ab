/*
 * Opens an ICU resource bundle for a package and locale, and looks up its strings by numeric id,
 * written as a decimal key; UserUiLocale picks the locale name from the environment. Bundle owns
 * the ICU handle and closes it when destroyed, and ResourceModule keeps it together with the
 * locale.
 */
#include "host/ResourceModule.h"

#include <unicode/ures.h>

#include <charconv>
#include <cstdlib>

namespace Halden::Qm::System::Host {

struct ResourceModule::Bundle {
    UResourceBundle* handle = nullptr;
    ~Bundle() {
        if (handle != nullptr) {
            ures_close(handle);
        }
    }
};

ResourceModule::ResourceModule(std::unique_ptr<Bundle> bundle, std::string locale)
    : m_bundle(std::move(bundle)), m_locale(std::move(locale)) {}

ResourceModule::~ResourceModule() = default;

std::unique_ptr<ResourceModule> ResourceModule::Open(const std::filesystem::path& package,
                                                     const std::string& locale) {
    auto bundle = std::make_unique<Bundle>();
    UErrorCode status = U_ZERO_ERROR;
    bundle->handle = ures_open(package.c_str(), locale.c_str(), &status);
    // On failure the Bundle is dropped here, which closes any handle ICU returned.
    if (U_FAILURE(status) || bundle->handle == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<ResourceModule>(new ResourceModule(std::move(bundle), locale));
}

std::optional<std::u16string_view> ResourceModule::Find(std::uint32_t id) const {
    char key[16];
    // The end passed to to_chars is one short of the buffer, so the terminator always fits; the
    // largest id, 4294967295, takes 10 characters.
    const auto [end, error] = std::to_chars(key, key + sizeof key - 1, id);
    *end = '\0';
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const UChar* text = ures_getStringByKey(m_bundle->handle, key, &length, &status);
    if (U_FAILURE(status) || text == nullptr) {
        return std::nullopt;
    }
    return std::u16string_view(text, static_cast<std::size_t>(length));
}

std::string UserUiLocale() {
    // The first variable that is set and not empty decides; later ones are not consulted.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string locale(value);
        // Codeset and modifier are cut off: "de_DE.UTF-8@euro" becomes "de_DE".
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale.empty() || locale == "C" || locale == "POSIX") {
            return "root";
        }
        return locale;
    }
    return "root";
}

} // namespace Halden::Qm::System::Host
