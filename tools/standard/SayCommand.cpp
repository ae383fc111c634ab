#include <memory>
#include <string>
#include <vector>

#include "ArgumentText.h"
#include "Commands.h"
#include "LibraryFailure.h"
#include "SayOperations.h"
#include "System/Exception.h"

namespace Halden::Qm::Standard::Cli {

namespace {

struct SayArguments {
    std::string operation;
    std::vector<std::string> arguments;
    // Never filled (ARGS takes every value first): a positional still
    // waiting for a value keeps a '--' after some arguments in this command
    // (CLI11 hands it to the parent command once every positional is filled).
    std::vector<std::string> rest;
};

const TranslatorOperation& findOperation(const std::string& name) {
    for (const auto& operation : TranslatorOperations()) {
        if (operation.name == name) {
            return operation;
        }
    }
    throw CLI::ValidationError("OPERATION", "'" + ShownText(name) +
                                                "' is not an operation of the translator "
                                                "('standard say --help' lists them)");
}

// An argument that begins with '-' before any '--' is taken for an option (a
// negative number is not) and kept among the extras, with the '--' itself: it
// is named, with the way to give it.
void refuseOptions(const std::vector<std::string>& unknown) {
    for (const std::string& given : unknown) {
        if (given == "--") {
            continue;
        }
        throw CLI::ValidationError("'" + ShownText(given) + "' is not an option of standard say",
                                   "an argument that begins with '-' goes after '--' "
                                   "(standard say OPERATION -- ARGS...)");
    }
}

void run(const SayArguments& args, const std::vector<std::string>& unknown) {
    refuseOptions(unknown);
    const TranslatorOperation& operation = findOperation(args.operation);
    std::vector<std::string> arguments = args.arguments;
    arguments.insert(arguments.end(), args.rest.begin(), args.rest.end());
    const auto values = ParseArguments(std::string(operation.name), operation.parameters, arguments);
    const ScopedTranslator translator;
    if (translator.Get() == nullptr) {
        FailWith("no translator could be made");
    }
    int status = 0;
    try {
        status = operation.call(*translator.Get(), values);
    } catch (const System::Exception& error) {
        FailWith(DescribeFailure(args.operation, error));
    }
    if (status != 0) {
        throw CLI::RuntimeError(status);
    }
}

std::string operationList() {
    std::string list = "Operations and their arguments, in the translator's order:\n";
    for (const auto& operation : TranslatorOperations()) {
        list += "  " + std::string(operation.name);
        for (const auto& name : ArgumentNames(operation.parameters)) {
            list += " " + name;
        }
        list += "\n";
    }
    return list +
           "\nArguments: integers in decimal (a leading '-' where signed) or 0x and hexadecimal digits; "
           "booleans true or false; a date and time as YYYY-MM-DDTHH:MM; a channel as its three fields "
           "name, kind and number; texts as given (after '--' when one begins with '-').\n"
           "Output: the text on one line. A trouble expression (GetTroubleExpressionFromException, "
           "GetTroubleExpression) as caption, message, severity and uiType lines, like 'standard trouble'. "
           "ComposeStationProgramText prints the line; ParseStationProgramText prints the fields as "
           "stationName, stationNumber and programTitle lines, like 'standard station parse'; a failure "
           "HRESULT of either is said on standard error with exit status 1.\n"
           "Exit status 1 also when the operation throws: its message and class on standard error. "
           "Exit status 2 for an unknown operation, a wrong number of arguments or a malformed argument "
           "(named).";
}

} // namespace

void AddSayCommand(CLI::App& app) {
    auto args = std::make_shared<SayArguments>();
    CLI::App* command = app.add_subcommand(
        "say", "Print what a translator operation says for the given values, in the user's locale");
    command->add_option("OPERATION", args->operation, "The operation's name, as listed below")->required();
    command->add_option("ARGS", args->arguments, "The operation's arguments, in its order");
    command->add_option("REST", args->rest)->expected(1)->group("");
    // Unknown options are named by run(), with the way to pass such a value.
    command->allow_extras();
    command->footer(operationList());
    command->callback([args, command] { run(*args, command->remaining()); });
}

} // namespace Halden::Qm::Standard::Cli
