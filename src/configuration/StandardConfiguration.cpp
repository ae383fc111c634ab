/*
 * Answers feature switches, setting numbers and the user's country and language codes from the
 * machine registry and the host locale. IsFeatureEnabled first asks the marker probe (which
 * answers only for "KWT") and then falls back to the number stored under the configuration key.
 * GetSettingValue and GetSettingNumber read only that number. Every read opens its own read-only
 * key. Failures become IOException thrown with this file's position; the marker reads and the
 * language lookup swallow theirs instead.
 */
#include "configuration/StandardConfiguration.h"

#include <optional>
#include <string>

#include "Standard/VistaSupportRegistryKey.h"
#include "System/Exception.h"
#include "configuration/NationToCountryCode.h"
#include "frame/SourceFiles.h"
#include "frame/Throw.h"
#include "host/Environment.h"
#include "host/LocaleService.h"
#include "host/SystemErrors.h"
#include "host/UserGeo.h"

namespace Halden::Qm::Standard {

namespace {

using System::String;
using System::IO::IOException;

// The registered file name under which every throw in this file records its position.
constexpr const char16_t* kFile = Frame::kStandardConfigurationFile;

const String kSuiteKey(u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\");
// kSuiteKey already ends in a backslash, so this joins as suite\System\StandardConfiguration with
// no doubled separator.
const String kConfigurationKey = kSuiteKey + u"System" + u"\\" + u"StandardConfiguration";
const String kFirstMarkerKey = String(u"SOFTWARE\\Halden Corporation\\Corvid Utilities") + u"\\" + u"Install";
const String kSecondMarkerKey =
    String(u"SOFTWARE\\Halden Corporation\\Corvid Extensions") + u"\\" + u"RecPattern";
constexpr std::size_t kLanguageBufferUnits = 260;

// Whether a text value is present under a machine key; a read that fails in
// any way counts as absent.
bool isMarkerPresent(const String& key, const String& name) {
    // Any failure, from a missing key to an unreadable hive, makes the marker count as absent
    // rather than stopping the caller.
    try {
        VistaSupportRegistryKey marker(System::Win32::HKEY_LOCAL_MACHINE, key, false);
        String scratch;
        // The String form of GetValue reports every existing value whatever its type, so a marker
        // stored as a number or as bytes also counts as present.
        return marker.GetValue(name, scratch);
    } catch (const System::Exception&) {
        return false;
    }
}

} // namespace

bool StandardConfiguration::readConfigurationNumber(const String& name, std::uint32_t& value) {
    try {
        // A missing key opened read-only reads no value, so an absent setting returns false here;
        // only a registry that cannot be read throws.
        VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, kConfigurationKey, false);
        return key.GetValue(name, value);
    } catch (const System::Exception& failure) {
        // The reason (a hive that cannot be read, named) stays with the message.
        HALDEN_QM_THROW(kFile, IOException(failure.GetMessageW(), 1, 0));
    } catch (...) {
        // A failure that is not a library exception has no message to keep, so the IOException
        // carries only code 1.
        HALDEN_QM_THROW(kFile, IOException(1, 0));
    }
}

void StandardConfiguration::probeCorvidInstallation(const String& name, bool& handled, bool& installed) {
    // Starts as answered and not installed, so every path out leaves both outputs set.
    handled = true;
    installed = false;
    if (!name.Equals(String(u"KWT"))) {
        handled = false;
        return;
    }
    // Both markers are always read.
    const bool first = isMarkerPresent(kFirstMarkerKey, String(u"path-dll"));
    const bool second = isMarkerPresent(kSecondMarkerKey, String(u"installed"));
    // Both markers must be present: the first present and the second absent gives not installed.
    installed = first && second;
}

bool StandardConfiguration::IsFeatureEnabled(const String& name) {
    bool handled = false;
    bool installed = false;
    try {
        probeCorvidInstallation(name, handled, installed);
    } catch (const System::Exception&) {
        // An unanswered probe leaves the configured number to decide.
    }
    // An installed package wins over the configured number, even a configured 0.
    if (installed) {
        return true;
    }
    std::uint32_t value = 0;
    // A stored number decides when present: 0 is off, any other value is on.
    if (readConfigurationNumber(name, value)) {
        return value != 0;
    }
    // With no stored number, "KWT" is off when the package is missing. Any other name has no
    // answer and throws.
    if (handled) {
        return false;
    }
    HALDEN_QM_THROW(kFile, IOException(1, 0));
}

std::uint32_t StandardConfiguration::GetSettingValue(const String& name) {
    std::uint32_t value = 0;
    if (!readConfigurationNumber(name, value)) {
        HALDEN_QM_THROW(kFile, IOException(1, 0));
    }
    return value;
}

// Both names read the same configuration number.
std::uint32_t StandardConfiguration::GetSettingNumber(const String& name) { return GetSettingValue(name); }

String StandardConfiguration::GetUserCountryCode() {
    std::optional<std::u16string> nation;
    try {
        // A failing geo query keeps its message but, unlike the registry reads, throws with code
        // 0.
        nation = System::Host::WithSystemErrors([] { return System::Host::UserGeoNation(); });
    } catch (const System::Exception& failure) {
        HALDEN_QM_THROW(kFile, IOException(failure.GetMessageW(), 0, 0));
    }
    // No nation, or a nation missing from the table, gives the empty code, which throws an
    // IOException without a message.
    const String country = nation ? nationToCountryCode(*nation) : String();
    if (country.GetLength() == 0) {
        HALDEN_QM_THROW(kFile, IOException());
    }
    return country;
}

String StandardConfiguration::GetUserLanguageCode() {
    try {
        const auto language = System::Host::Environment::Current().Locale().LocaleInfo(
            System::Host::LocaleItem::Iso639LanguageName);
        // The text must fit the locale query's buffer, its NUL included.
        if (language && language->size() < kLanguageBufferUnits) {
            return String(std::u16string_view(*language));
        }
    } catch (...) {
        // The language stays unknown.
    }
    return String();
}

} // namespace Halden::Qm::Standard
