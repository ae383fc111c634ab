/*
 * Adds the `trouble` command, which reads a context, a code and two optional details, checks each
 * as a 32-bit decimal number, builds an EndUserTroubleExpression and prints it through
 * PrintTrouble. The options write into one TroubleArguments shared with the callback, and run does
 * all checking after CLI11 has parsed.
 */
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "Commands.h"
#include "Numbers.h"
#include "Standard/EndUserTroubleExpression.h"
#include "TroubleText.h"

namespace Halden::Qm::Standard::Cli {

namespace {

// The numbers are taken as text and read by ParseInt32: CLI11's own reading
// accepts blanks, an empty text and octal.
struct TroubleArguments {
    std::string context;
    std::string code;
    // Optional so that an omitted detail can be told apart from an explicit 0.
    std::optional<std::string> detail1;
    std::optional<std::string> detail2;
    bool json = false;
};

std::int32_t number(const char* argument, const std::string& text) {
    const auto value = ParseInt32(text);
    if (!value) {
        // Thrown from the callback inside CLI11's parse, so it is reported like any other argument
        // error.
        throw CLI::ValidationError(argument, "'" + text + "' is not a 32-bit decimal number");
    }
    return *value;
}

void run(const TroubleArguments& args) {
    // Giving only DETAIL1 is refused rather than defaulting DETAIL2; when neither is given both
    // become 0.
    if (args.detail1.has_value() != args.detail2.has_value()) {
        throw CLI::ValidationError("DETAIL1 DETAIL2", "give both details or neither");
    }
    const std::int32_t context = number("CONTEXT", args.context);
    const std::int32_t code = number("CODE", args.code);
    const std::int32_t detail1 = args.detail1 ? number("DETAIL1", *args.detail1) : 0;
    const std::int32_t detail2 = args.detail2 ? number("DETAIL2", *args.detail2) : 0;
    // The constructor takes code before context, the reverse of the command-line order.
    const EndUserTroubleExpression trouble(static_cast<TroubleCode>(code),
                                           static_cast<TroubleContext>(context), detail1, detail2);
    PrintTrouble(trouble, args.json);
}

} // namespace

void AddTroubleCommand(CLI::App& app) {
    auto args = std::make_shared<TroubleArguments>();
    CLI::App* command = app.add_subcommand("trouble", "Show how a trouble is presented to the user");
    // type_name only changes how help shows the option; the value is still stored as text.
    command->add_option("CONTEXT", args->context, "Trouble context (area that reports it), decimal")
        ->required()
        ->type_name("INT");
    command->add_option("CODE", args->code, "Trouble code (what went wrong), decimal")
        ->required()
        ->type_name("INT");
    command->add_option("DETAIL1", args->detail1, "First detail number (shown in detailed messages), decimal")
        ->type_name("INT");
    command->add_option("DETAIL2", args->detail2, "Second detail number, decimal")->type_name("INT");
    command->add_flag("--json", args->json, "Print one JSON object");
    command->callback([args] { run(*args); });
}

} // namespace Halden::Qm::Standard::Cli
