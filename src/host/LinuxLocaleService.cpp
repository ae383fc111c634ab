/*
 * A locale service that names the user's locale from a value fixed at creation and answers every
 * other locale query with nothing.
 */
#include "host/LocaleService.h"

namespace Halden::Qm::System::Host {

LocaleService::~LocaleService() = default;

namespace {

class LinuxLocaleService final : public LocaleService {
public:
    explicit LinuxLocaleService(std::optional<std::string> fixedLocale)
        : m_fixedLocale(std::move(fixedLocale)) {}
    // Without a fixed locale the name is always en_US; the environment is not consulted.
    std::string UserLocaleName() override { return m_fixedLocale.value_or("en_US"); }
    std::optional<std::u16string> LocaleInfo(LocaleItem) override { return std::nullopt; }
    std::optional<std::u16string> FormatDate(const SystemTime&, std::u16string_view) override {
        return std::nullopt;
    }
    std::optional<std::u16string> FormatTime(const SystemTime&, std::u16string_view) override {
        return std::nullopt;
    }

private:
    std::optional<std::string> m_fixedLocale;
};

} // namespace

std::unique_ptr<LocaleService> MakeLinuxLocaleService(std::optional<std::string> fixedLocale) {
    return std::make_unique<LinuxLocaleService>(std::move(fixedLocale));
}

} // namespace Halden::Qm::System::Host
