/*
 * Collects machine and account facts from the utility interface, VistaUtility and the support
 * layer into one MachineFacts value. The value is printed either as aligned "label: yes/no" lines
 * or as a single JSON object. The machine configuration is checked first, so a configuration that
 * cannot be read ends the command before any facts are gathered.
 */
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "Commands.h"
#include "JsonText.h"
#include "Standard/IStandardUtility.h"
#include "Standard/VistaUtility.h"
#include "module/CommandSupport.h"

namespace Halden::Qm::Standard::Cli {

namespace {

// Every flag starts false and the model starts empty, so facts that cannot be gathered print as no
// or false, and as "(unknown)" or null for the model.
struct MachineFacts {
    bool elevatedToken = false;
    bool administratorAccount = false;
    bool vistaOrNewer = false;
    std::optional<std::string> model;
    bool trmKdModel = false;
    bool passwordOnResume = false;
    bool removableHddUsed = false;
    bool monitorUsed = false;
};

MachineFacts gatherFacts() {
    MachineFacts facts;
    // The utility is made only for the calls below and handed back to DestroyStandardUtility
    // afterwards; if it cannot be made, the six utility facts keep their false defaults.
    IStandardUtility* utility = CreateStandardUtility();
    if (utility != nullptr) {
        facts.elevatedToken = utility->IsRunningAsAdministrator();
        facts.administratorAccount = utility->IsAdministratorAccount();
        facts.trmKdModel = utility->IsTrmKdModel();
        facts.passwordOnResume = utility->IsPasswordOnResumeEnabled();
        facts.removableHddUsed = utility->IsRemovableHddUsed();
        facts.monitorUsed = utility->IsMonitorUsed();
    }
    DestroyStandardUtility(utility);
    // These two facts come from other sources and are gathered whether or not the utility was
    // made.
    facts.vistaOrNewer = VistaUtility::IsWinVistaOrNewer();
    // The library's interfaces answer only whether the model is of the TRM-KD
    // line; the name itself comes from the support API.
    facts.model = CommandSupport::MachineModelName();
    return facts;
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }
const char* jsonBool(bool value) { return value ? "true" : "false"; }

void run(bool json) {
    RequireReadableMachineConfig();
    const MachineFacts facts = gatherFacts();
    if (json) {
        std::cout << "{\"elevatedToken\": " << jsonBool(facts.elevatedToken)
                  << ", \"administratorAccount\": " << jsonBool(facts.administratorAccount)
                  << ", \"vistaOrNewer\": " << jsonBool(facts.vistaOrNewer)
                  << ", \"model\": " << (facts.model ? JsonString(*facts.model) : std::string("null"))
                  << ", \"trmKdModel\": " << jsonBool(facts.trmKdModel)
                  << ", \"passwordOnResume\": " << jsonBool(facts.passwordOnResume)
                  << ", \"removableHddUsed\": " << jsonBool(facts.removableHddUsed)
                  << ", \"monitorUsed\": " << jsonBool(facts.monitorUsed) << "}\n";
        return;
    }
    std::cout << "elevated token:        " << yesNo(facts.elevatedToken) << "\n"
              << "administrator account: " << yesNo(facts.administratorAccount) << "\n"
              << "Vista or newer:        " << yesNo(facts.vistaOrNewer) << "\n"
              << "model:                 " << facts.model.value_or("(unknown)") << "\n"
              << "TRM-KD model:          " << yesNo(facts.trmKdModel) << "\n"
              << "password on resume:    " << yesNo(facts.passwordOnResume) << "\n"
              << "removable HDD used:    " << yesNo(facts.removableHddUsed) << "\n"
              << "monitor used:          " << yesNo(facts.monitorUsed) << "\n";
}

} // namespace

void AddMachineCommand(CLI::App& app) {
    // Shared ownership keeps the flag alive until CLI11 runs the callback after this function
    // returns.
    auto json = std::make_shared<bool>(false);
    CLI::App* command =
        app.add_subcommand("machine", "Show the machine and account facts the library answers");
    command->add_flag("--json", *json, "Print one JSON object");
    command->callback([json] { run(*json); });
}

} // namespace Halden::Qm::Standard::Cli
