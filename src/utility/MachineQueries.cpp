#include <cstdint>

#include "Standard/VistaSupportRegistryKey.h"
#include "System/Exception.h"
#include "host/SystemInfo.h"
#include "utility/StandardUtility.h"

namespace Halden::Qm::Standard {

namespace {

const System::String kConfigurationKey(
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\StandardConfiguration");
constexpr std::u16string_view kTrmKdPrefix = u"TRM-KD";

// A 32-bit switch of the configuration key; missing or unreadable counts as 0.
bool isConfigurationSwitchOn(const char16_t* name) {
    std::uint32_t value = 0;
    try {
        VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, kConfigurationKey, false);
        key.GetValue(System::String(name), value);
    } catch (const System::Exception&) {
        // An unreadable registry is a switch that is off.
    }
    return value != 0;
}

// The prefix compared as the C library compares wide text in the "C" locale:
// ASCII letters without regard to case, every other character as it is. A
// shorter text ends before the prefix does and so does not match.
bool startsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    const auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool StandardUtility::IsPasswordOnResumeEnabled() {
    return System::Host::IsPasswordOnResumeEnabled().value_or(false);
}

bool StandardUtility::IsRemovableHddUsed() { return isConfigurationSwitchOn(u"USE_REMOVABLE_HDD"); }

bool StandardUtility::IsMonitorUsed() { return isConfigurationSwitchOn(u"USE_MONITOR"); }

bool StandardUtility::IsTrmKdModel() {
    std::optional<System::String> model;
    if (!queryComputerModel(model) || !model) {
        return false;
    }
    return startsWithIgnoringAsciiCase(model->View(), kTrmKdPrefix);
}

bool StandardUtility::queryComputerModel(std::optional<System::String>& model) {
    model.reset();
    std::optional<std::u16string> text;
    if (!System::Host::QueryMachineModel(text)) {
        return false;
    }
    if (text) {
        model = System::String(std::move(*text));
    }
    return true;
}

} // namespace Halden::Qm::Standard
