#pragma once

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "TestEnvironment.h"
#include "host/Environment.h"
#include "host/LocaleService.h"

namespace Halden::Qm::Testing {

// The user's locale fixed to one locale for the scope, on the environment in
// force (a test's prefix), with the host's clock pinned when asked and single
// locale items replaced when a test needs a picture no locale has. Where the
// host serves only the process's own locale (Windows), another locale is not
// Here(): the test skips what needs it, and runs it in that locale's pass.
class UserLocale final : public System::Host::EnvironmentWrapper, private System::Host::LocaleService {
public:
    explicit UserLocale(const char* locale)
        : EnvironmentWrapper(System::Host::Environment::Current()), m_locale(MakeTestLocaleService(locale)),
          m_installed(*this) {}

    // Whether the locale asked for is in force; otherwise the environment's
    // own locale answers.
    bool Here() const noexcept { return m_locale != nullptr; }

    // The host's clock stands at this local time.
    void PinClock(int year, int month, int day, int hour, int minute, int second) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        m_now = std::chrono::system_clock::from_time_t(std::mktime(&local));
    }

    // The locale answers text for item instead of its own.
    void Replace(System::Host::LocaleItem item, std::u16string text) { m_replaced[item] = std::move(text); }

    System::Host::LocaleService& Locale() override { return *this; }
    std::chrono::system_clock::time_point Now() override { return m_now ? *m_now : Target().Now(); }

private:
    System::Host::LocaleService& Service() { return m_locale ? *m_locale : Target().Locale(); }
    std::string UserLocaleName() override { return Service().UserLocaleName(); }
    std::optional<std::u16string> LocaleInfo(System::Host::LocaleItem item) override {
        const auto replaced = m_replaced.find(item);
        return replaced != m_replaced.end() ? replaced->second : Service().LocaleInfo(item);
    }
    std::optional<std::u16string> FormatDate(const System::Host::SystemTime& date,
                                             std::u16string_view picture) override {
        return Service().FormatDate(date, picture);
    }
    std::optional<std::u16string> FormatTime(const System::Host::SystemTime& time,
                                             std::u16string_view picture) override {
        return Service().FormatTime(time, picture);
    }

    std::unique_ptr<System::Host::LocaleService> m_locale;
    std::optional<std::chrono::system_clock::time_point> m_now;
    std::map<System::Host::LocaleItem, std::u16string> m_replaced;
    System::Host::ScopedEnvironment m_installed;
};

} // namespace Halden::Qm::Testing
