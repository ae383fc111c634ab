/*
 * Reads the host environment for the translator: the current local time split into fields, single
 * locale items, and whether the user's language is Japanese. Each function asks
 * System::Host::Environment::Current() again, so nothing is cached between calls.
 */
#include "translator/TranslatorSupport.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>

#include "Standard/IStandardConfiguration.h"
#include "host/Environment.h"

namespace Halden::Qm::Standard::Translator {

namespace {

// The longest text a locale query keeps: a 260-character buffer with its terminator.
constexpr std::size_t kLocaleTextLimit = 259;

} // namespace

System::Host::SystemTime LocalNow() {
    const auto now = System::Host::Environment::Current().Now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // Converts the whole seconds into the process time zone's calendar fields.
    localtime_r(&seconds, &local);
    // The sub-second part is what the time_t conversion dropped. A remainder outside 0 to 999 is
    // written as 0 below.
    const auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count();
    System::Host::SystemTime time;
    time.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    time.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    time.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    time.day = static_cast<std::uint16_t>(local.tm_mday);
    time.hour = static_cast<std::uint16_t>(local.tm_hour);
    time.minute = static_cast<std::uint16_t>(local.tm_min);
    time.second = static_cast<std::uint16_t>(std::min(local.tm_sec, 59)); // a leap second shows as :59
    time.milliseconds =
        static_cast<std::uint16_t>(milliseconds >= 0 && milliseconds < 1000 ? milliseconds : 0);
    return time;
}

System::String LocaleText(System::Host::LocaleItem item) {
    const auto text = System::Host::Environment::Current().Locale().LocaleInfo(item);
    // A missing item and one longer than 259 characters both give an empty string.
    if (!text || text->size() > kLocaleTextLimit) {
        return System::String();
    }
    return System::String(std::u16string_view(*text));
}

std::optional<bool> IsJapaneseLanguage() {
    IStandardConfiguration* configuration = nullptr;
    try {
        // Only std::bad_alloc is turned into no answer here; other exceptions from the factory
        // pass through.
        configuration = CreateStandardConfiguration();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (configuration == nullptr) {
        return std::nullopt;
    }
    // The guard destroys the configuration on the return path and also when GetUserLanguageCode
    // throws.
    struct GiveBack {
        IStandardConfiguration*& configuration;
        ~GiveBack() { DestroyStandardConfiguration(configuration); }
    } giveBack{configuration};
    return configuration->GetUserLanguageCode().Equals(System::String(u"ja"));
}

} // namespace Halden::Qm::Standard::Translator
