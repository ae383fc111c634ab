/*
 * Tests how the configuration derives the user's country and language codes from the user hive and
 * the locale. A Nation value under the Geo key is looked up in the nation table. Without that
 * value the locale's territory decides, and an unknown value or territory throws IOException with
 * code 0 and context 0. FixedItems supplies a locale that answers only language and territory,
 * WithLocale puts it into the prefix's environment, and a ScopedEnvironment installs that wrapper
 * around each query.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Standard/IStandardConfiguration.h"
#include "System/Exception.h"
#include "host/Environment.h"
#include "host/LocaleService.h"
#include "host/RegistryHive.h"
#include "host/UserGeo.h"
#include "support/TestPrefix.h"

namespace {

using namespace Halden::Qm;
using System::Host::LocaleItem;
using System::Host::RegistryData;
using System::Host::RegistryHive;

const std::u16string kGeoKey = u"Control Panel\\International\\Geo";

// A locale that answers only its language and territory.
class FixedItems final : public System::Host::LocaleService {
public:
    FixedItems(std::optional<std::u16string> language, std::optional<std::u16string> territory)
        : m_language(std::move(language)), m_territory(std::move(territory)) {}
    std::string UserLocaleName() override { return "xx_XX"; }
    // Language and territory are returned as given, nullopt included, and every other item is
    // nullopt.
    std::optional<std::u16string> LocaleInfo(LocaleItem item) override {
        if (item == LocaleItem::Iso639LanguageName) {
            return m_language;
        }
        return item == LocaleItem::Iso3166CountryName ? m_territory : std::nullopt;
    }
    std::optional<std::u16string> FormatDate(const System::Host::SystemTime&, std::u16string_view) override {
        return std::nullopt;
    }
    std::optional<std::u16string> FormatTime(const System::Host::SystemTime&, std::u16string_view) override {
        return std::nullopt;
    }

private:
    std::optional<std::u16string> m_language;
    std::optional<std::u16string> m_territory;
};

// The test's environment with another user locale.
class WithLocale final : public System::Host::EnvironmentWrapper {
public:
    // Owns the locale service, which therefore lives exactly as long as this wrapper.
    WithLocale(System::Host::Environment& target, std::unique_ptr<System::Host::LocaleService> locale)
        : EnvironmentWrapper(target), m_locale(std::move(locale)) {}
    System::Host::LocaleService& Locale() override { return *m_locale; }

private:
    std::unique_ptr<System::Host::LocaleService> m_locale;
};

class UserCountryTest : public Testing::PrefixTest {
protected:
    void SetUp() override { m_configuration = Standard::CreateStandardConfiguration(); }
    void TearDown() override { Standard::DestroyStandardConfiguration(m_configuration); }

    // The country, or "throws" with code and context when the call throws IOException.
    std::string Country() {
        // Only IOException is turned into text; any other exception escapes and fails the test.
        try {
            return m_configuration->GetUserCountryCode().ToUtf8();
        } catch (const System::IO::IOException& error) {
            return "throws " + std::to_string(error.GetCode()) + "/" + std::to_string(error.GetContext());
        }
    }
    std::string CountryIn(std::unique_ptr<System::Host::LocaleService> locale) {
        // The wrapper is declared before the installer, so the installer goes out of scope first
        // and the locale outlives the query.
        WithLocale environment(m_prefix.Environment(), std::move(locale));
        const System::Host::ScopedEnvironment installed(environment);
        return Country();
    }
    // Takes any registry data type, so the tests can store Nation as a string, a multi-string,
    // binary data or a number.
    static void SetNation(const RegistryData& data) {
        RegistryHive::OpenUser()->SetValue(kGeoKey, u"Nation", data);
    }

    Standard::IStandardConfiguration* m_configuration = nullptr;
};

// The language is fixed at "xx", and only the territory varies.
std::unique_ptr<System::Host::LocaleService> territory(std::optional<std::u16string> code) {
    return std::make_unique<FixedItems>(u"xx", std::move(code));
}

TEST_F(UserCountryTest, ASetLocationIsLookedUp) {
    struct Case {
        RegistryData nation;
        const char* country;
    };
    // Every case has territory JP, so a "throws" result shows that a bad stored value is reported
    // rather than falling back to the locale. The multi-string yields GB because only its first
    // string is read. The longer binary value stops at the zero pair after "244". Of the long
    // strings, 255 ones take 510 bytes and 256 take 512, and both throw.
    const std::vector<Case> cases{
        {std::u16string(u"122"), "JP"},
        {std::u16string(u"21242"), "UM"},
        {std::u16string(u"0122"), "throws 0/0"},
        {std::u16string(u""), "throws 0/0"},
        {std::u16string(u"13"), "throws 0/0"},
        {std::u16string(u"122 "), "throws 0/0"},
        // The data is read as text whatever its type, as Windows reads it.
        {std::vector<std::u16string>{u"242", u"122"}, "GB"},
        {std::vector<std::uint8_t>{'2', 0, '4', 0, '4', 0}, "US"},
        {std::vector<std::uint8_t>{'2', 0, '4', 0, '4', 0, 0, 0, '1', 0}, "US"},
        {std::uint32_t{122}, "throws 0/0"}, // four bytes, no digits
        {std::uint32_t{0x00320031}, "AU"},  // the bytes 31 00 32 00: "12"
        {std::uint32_t{0x00000031}, "AW"},  // "1"
        {std::u16string(255, u'1'), "throws 0/0"},
        {std::u16string(256, u'1'), "throws 0/0"}, // beyond the 512-byte buffer
    };
    // SetNation overwrites the previous case's value, so no cleanup is needed between cases.
    for (const auto& c : cases) {
        SetNation(c.nation);
        EXPECT_EQ(CountryIn(territory(u"JP")), c.country) << c.country;
    }
}

TEST_F(UserCountryTest, ASetValueWinsOverTheLocale) {
    SetNation(std::u16string(u"244"));
    EXPECT_EQ(CountryIn(territory(u"JP")), "US");
    // An unparseable stored value throws even though the locale could answer JP.
    SetNation(std::u16string(u"bogus"));
    EXPECT_EQ(CountryIn(territory(u"JP")), "throws 0/0");
    // Deleting the value brings back the locale fallback.
    RegistryHive::OpenUser()->DeleteValue(kGeoKey, u"Nation");
    EXPECT_EQ(CountryIn(territory(u"JP")), "JP");
}

TEST_F(UserCountryTest, WithoutAValueTheLocaleTerritoryDecides) {
    struct Case {
        std::optional<std::u16string> territory;
        const char* country;
    };
    // RS has no nation number in the table, so a territory can exist and still throw. An empty or
    // missing territory throws the same way.
    const std::vector<Case> cases{
        {u"JP", "JP"},         {u"US", "US"},
        {u"GB", "GB"},         {u"UM", "UM"},
        {u"RS", "throws 0/0"}, // a territory without a location
        {u"", "throws 0/0"},   {std::nullopt, "throws 0/0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountryIn(territory(c.territory)), c.country) << c.country;
    }
    EXPECT_FALSE(RegistryHive::OpenUser()->KeyExists(kGeoKey)) << "the default is answered, not written";
}

TEST_F(UserCountryTest, TheHostAnswersTheLocationWindowsSetupLeaves) {
    struct Case {
        const char* locale;
        const char16_t* nation;
    };
    // The expected nations are the lowest numbers of JP, US and GB, the same ones NationOfCountry
    // gives.
    for (const Case& c : {Case{"ja_JP", u"122"}, Case{"en_US", u"244"}, Case{"en_GB", u"242"}}) {
        auto locale = Testing::MakeTestLocaleService(c.locale);
        if (!locale) {
            continue; // served in that locale's pass only (Windows)
        }
        WithLocale environment(m_prefix.Environment(), std::move(locale));
        const System::Host::ScopedEnvironment installed(environment);
        EXPECT_EQ(System::Host::UserGeoNation(), std::u16string(c.nation)) << c.locale;
        // A stored value then takes over from the host default, both in UserGeoNation and in the
        // country lookup, where 94 gives DE.
        SetNation(std::u16string(u"94"));
        EXPECT_EQ(System::Host::UserGeoNation(), std::u16string(u"94")) << c.locale;
        EXPECT_EQ(Country(), "DE");
        // Removed so that the next locale starts from the host default again.
        RegistryHive::OpenUser()->DeleteValue(kGeoKey, u"Nation");
    }
}

TEST_F(UserCountryTest, LanguageIsTheLocaleLanguage) {
    struct Case {
        std::optional<std::u16string> language;
        std::string expected;
    };
    // A missing language gives an empty code rather than a throw, and 259 characters still read in
    // full.
    const std::vector<Case> cases{
        {u"ja", "ja"},
        {u"en", "en"},
        {std::nullopt, ""},
        {std::u16string(259, u'a'), std::string(259, 'a')},
    };
    for (const auto& c : cases) {
        WithLocale environment(m_prefix.Environment(), std::make_unique<FixedItems>(c.language, u"JP"));
        const System::Host::ScopedEnvironment installed(environment);
        EXPECT_EQ(m_configuration->GetUserLanguageCode().ToUtf8(), c.expected);
    }
    // Beyond the locale query's buffer the language cannot be read.
    WithLocale environment(m_prefix.Environment(),
                           std::make_unique<FixedItems>(std::u16string(260, u'a'), u"JP"));
    // Stays installed through the loop below, and each real locale is installed over it for one
    // iteration.
    const System::Host::ScopedEnvironment installed(environment);
    EXPECT_EQ(m_configuration->GetUserLanguageCode().ToUtf8(), "");
    for (const char* locale : {"ja_JP", "en_US"}) {
        auto service = Testing::MakeTestLocaleService(locale);
        if (!service) {
            continue; // served in that locale's pass only (Windows)
        }
        WithLocale real(m_prefix.Environment(), std::move(service));
        const System::Host::ScopedEnvironment inner(real);
        // std::string(locale, 2) keeps the first two characters, so "ja_JP" expects "ja" and
        // "en_US" expects "en".
        EXPECT_EQ(m_configuration->GetUserLanguageCode().ToUtf8(), std::string(locale, 2));
    }
}

} // namespace
