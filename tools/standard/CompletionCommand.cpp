/*
 * Registers `completion`, which prints a bash completion script. The script is built from the
 * whole command tree and from fixed choice lists. Each list is taken from the same table the reg,
 * folder or say command reads.
 */
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "CompletionScript.h"
#include "RegArguments.h"
#include "SayOperations.h"

namespace Halden::Qm::Standard::Cli {

namespace {

// The fixed choices of the commands' arguments, each from the table the
// command itself reads, so that a new hive, type, folder kind or operation is
// offered at once.
std::vector<CompletionChoice> fixedChoices() {
    std::vector<std::string> types;
    for (const ValueType type : kValueTypes) {
        types.emplace_back(TypeName(type));
    }
    std::vector<std::string> operations;
    for (const auto& operation : TranslatorOperations()) {
        operations.emplace_back(operation.name);
    }
    const auto roots = RootNames();
    std::vector<CompletionChoice> choices;
    // The four reg subcommands share one root list, each under its own command path.
    for (const char* command : {"reg get", "reg set", "reg keys", "reg values"}) {
        choices.push_back({command, "ROOT", roots});
    }
    // TYPE is an option on reg get but a positional on reg set; choiceKey looks up valued options
    // and positional names alike by the given spelling.
    choices.push_back({"reg get", "--type", types});
    choices.push_back({"reg set", "TYPE", types});
    choices.push_back({"folder", "KIND", FolderKindNames()});
    choices.push_back({"say", "OPERATION", operations});
    choices.push_back({"completion", "SHELL", {"bash"}});
    return choices;
}

} // namespace

void AddCompletionCommand(CLI::App& app) {
    auto shell = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "completion", "Print the shell completion script (bash): commands, options and their fixed choices");
    command->add_option("SHELL", *shell, "The shell: bash")->required();
    command->footer("Load it with: source <(standard completion bash). The packages install it where "
                    "bash-completion finds it.");
    // The tree is read only when this callback runs at parse time, after every command has been
    // registered; app is held by reference for that.
    command->callback([&app, shell] {
        // The positional takes any string, so the shell name is checked here and rejected as a
        // validation error.
        if (*shell != "bash") {
            throw CLI::ValidationError("SHELL", "'" + *shell + "' is not a shell this command serves (bash)");
        }
        std::cout << BashCompletionScript(app, fixedChoices());
    });
}

} // namespace Halden::Qm::Standard::Cli
