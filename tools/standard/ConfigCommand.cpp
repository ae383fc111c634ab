/*
 * Implements the four `config` subcommands on top of the library's configuration object. Each
 * command makes a ScopedConfiguration, which creates the object and destroys it when the command
 * ends. It asks one question and prints the answer, or reports through FailWith. feature and
 * number first call RequireReadableMachineConfig and send any library exception to numberFailure.
 * numberFailure tells an absent number from an unreadable one by whether the exception has a
 * message. For an absent one it reopens the machine key through hiveProblem, so a hive that cannot
 * be read is named as the reason.
 */
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "ArgumentText.h"
#include "Commands.h"
#include "LibraryFailure.h"
#include "Standard/IStandardConfiguration.h"
#include "System/Exception.h"
#include "System/Win32/RegistryKey.h"

namespace Halden::Qm::Standard::Cli {

namespace {

// The key below HKEY_LOCAL_MACHINE that hiveProblem opens itself.
constexpr const char16_t* kConfigurationKey =
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\StandardConfiguration";
constexpr const char* kGeoValue = "HKEY_CURRENT_USER\\Control Panel\\International\\Geo, value Nation";

// A configuration for the length of one command.
class ScopedConfiguration {
public:
    // A null object is reported here through FailWith, before any member can be called.
    ScopedConfiguration() : m_configuration(CreateStandardConfiguration()) {
        if (m_configuration == nullptr) {
            FailWith("no configuration object could be made");
        }
    }
    // The object is destroyed on every way out of the command's scope, including exceptions from
    // the library calls.
    ~ScopedConfiguration() { DestroyStandardConfiguration(m_configuration); }
    // A copy would destroy the same object a second time, so copying is deleted.
    ScopedConfiguration(const ScopedConfiguration&) = delete;
    ScopedConfiguration& operator=(const ScopedConfiguration&) = delete;
    IStandardConfiguration* operator->() const noexcept { return m_configuration; }

private:
    IStandardConfiguration* m_configuration;
};

// Why the configured number cannot be read from the machine hive, when the
// hive itself is the reason; nothing when it reads. The library's key finds no
// key in a hive it cannot open, so an "absent" answer is looked at again with
// the base library's key, which names the hive.
std::optional<std::string> hiveProblem(const std::string& name) {
    try {
        // The key is opened with the base library's class, so an error on the hive itself comes
        // back as an exception here instead of an "absent" answer.
        const System::Win32::RegistryKey key(System::Win32::HKEY_LOCAL_MACHINE,
                                             System::String(kConfigurationKey), false);
        std::uint32_t value = 0;
        // The value read is thrown away: only whether the read throws matters. When it does not
        // throw, numberFailure reports a plain absence.
        key.GetValue(System::String::FromUtf8(name), value);
        return std::nullopt;
    } catch (const System::Exception& error) {
        return DescribeFailure("cannot read the configured number '" + ShownText(name) + "'", error);
    }
}

// The configuration's exception for a number: without a message the number is
// absent, with one it could not be read.
[[noreturn]] void numberFailure(const std::string& name, const System::Exception& error) {
    const std::string shown = "'" + ShownText(name) + "'";
    // An empty message marks an absent number; any message means the number could not be read.
    if (error.GetMessageW().GetLength() == 0) {
        if (const auto problem = hiveProblem(name)) {
            FailWith(*problem);
        }
        // The absent case still names the exception's class, code and context, so two kinds of
        // absence can be told apart.
        FailWith("no configured number " + shown + " (" + ExceptionClassName(error) + ", code " +
                 std::to_string(error.GetCode()) + ", context " + std::to_string(error.GetContext()) + ")");
    }
    FailWith(DescribeFailure("cannot read the configured number " + shown, error));
}

void feature(const std::string& name) {
    RequireReadableMachineConfig();
    const ScopedConfiguration configuration;
    try {
        // The library's yes or no becomes on or off.
        std::cout << (configuration->IsFeatureEnabled(System::String::FromUtf8(name)) ? "on" : "off") << "\n";
    } catch (const System::Exception& error) {
        numberFailure(name, error);
    }
}

void number(const std::string& name) {
    RequireReadableMachineConfig();
    const ScopedConfiguration configuration;
    try {
        std::cout << configuration->GetSettingNumber(System::String::FromUtf8(name)) << "\n";
    } catch (const System::Exception& error) {
        numberFailure(name, error);
    }
}

void country() {
    // country and language answer from the user's settings and do not call
    // RequireReadableMachineConfig.
    const ScopedConfiguration configuration;
    try {
        std::cout << configuration->GetUserCountryCode().ToUtf8() << "\n";
    } catch (const System::Exception& error) {
        // Here too, an empty message means an answer that names no known country, and a message
        // means the read itself failed.
        if (error.GetMessageW().GetLength() == 0) {
            FailWith(std::string("the user's Windows location (") + kGeoValue +
                     ", else the territory of the user's locale) is no known country");
        }
        FailWith(DescribeFailure(std::string("cannot read the user's Windows location (") + kGeoValue + ")",
                                 error));
    }
}

void language() {
    const ScopedConfiguration configuration;
    // No try here: the empty code is the one failure this command reports.
    const std::string code = configuration->GetUserLanguageCode().ToUtf8();
    if (code.empty()) {
        FailWith("the user's locale names no language");
    }
    std::cout << code << "\n";
}

} // namespace

void AddConfigCommand(CLI::App& app) {
    CLI::App* config = app.add_subcommand(
        "config", "Show the configuration as the library answers it: feature switches and configured numbers "
                  "(HKLM\\Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\"
                  "StandardConfiguration), the user's country and language");
    // require_subcommand(1) makes exactly one of the four subcommands mandatory.
    config->require_subcommand(1);

    // The option writes into this shared string while parsing, and the callback's copy of the
    // pointer keeps it alive after AddConfigCommand returns.
    auto featureName = std::make_shared<std::string>();
    CLI::App* featureCommand = config->add_subcommand(
        "feature",
        "Print on or off: a configured number other than 0 is on; KWT is also on when its "
        "extension package is installed (exit status 1 when the number is absent, except for KWT)");
    featureCommand->add_option("NAME", *featureName, "Feature name (configured number)")->required();
    featureCommand->callback([featureName] { feature(*featureName); });

    auto numberName = std::make_shared<std::string>();
    CLI::App* numberCommand = config->add_subcommand(
        "number", "Print a configured 32-bit number in decimal (exit status 1 when it is absent)");
    numberCommand->add_option("NAME", *numberName, "Number name")->required();
    numberCommand->callback([numberName] { number(*numberName); });

    config
        ->add_subcommand(
            "country", "Print the ISO 3166 country code of the user's Windows location (HKCU\\Control "
                       "Panel\\International\\Geo, value Nation; without one, the location of the territory "
                       "of the user's locale). Exit status 1 when it names no known country")
        ->callback(country);
    config
        ->add_subcommand("language", "Print the ISO 639 language code of the user's locale (exit status 1 "
                                     "when it has none)")
        ->callback(language);
}

} // namespace Halden::Qm::Standard::Cli
