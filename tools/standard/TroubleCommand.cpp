#include <iostream>
#include <memory>
#include <optional>

#include "Commands.h"
#include "JsonText.h"
#include "Standard/EndUserTroubleExpression.h"

namespace Halden::Qm::Standard::Cli {

namespace {

struct TroubleArguments {
    std::int32_t context = 0;
    std::int32_t code = 0;
    std::optional<std::int32_t> detail1;
    std::optional<std::int32_t> detail2;
    bool json = false;
};

const char* severityName(EndUserTroubleExpression::TroubleSeverity severity) {
    switch (severity) {
    case EndUserTroubleExpression::TroubleSeverityWarning:
        return "warning";
    case EndUserTroubleExpression::TroubleSeverityStop:
        return "stop";
    default:
        return "information";
    }
}

const char* uiTypeName(EndUserTroubleExpression::TroubleUiType uiType) {
    switch (uiType) {
    case EndUserTroubleExpression::TroubleUiTypeNoUi:
        return "none";
    case EndUserTroubleExpression::TroubleUiTypeGuidance:
        return "guidance";
    default:
        return "dialog";
    }
}

void run(const TroubleArguments& args) {
    if (args.detail1.has_value() != args.detail2.has_value()) {
        throw CLI::ValidationError("DETAIL1 DETAIL2", "give both details or neither");
    }
    const EndUserTroubleExpression trouble(static_cast<TroubleCode>(args.code),
                                           static_cast<TroubleContext>(args.context),
                                           args.detail1.value_or(0), args.detail2.value_or(0));
    const std::string caption = trouble.GetCaption().ToUtf8();
    const std::string message = trouble.GetMessageW().ToUtf8();
    const char* severity = severityName(trouble.GetSeverity());
    const char* uiType = uiTypeName(trouble.GetUiType());
    if (args.json) {
        std::cout << "{\"caption\": " << JsonString(caption) << ", \"message\": " << JsonString(message)
                  << ", \"severity\": " << JsonString(severity) << ", \"uiType\": " << JsonString(uiType)
                  << "}\n";
    } else {
        std::cout << "caption:  " << caption << "\nmessage:  " << message << "\nseverity: " << severity
                  << "\nuiType:   " << uiType << "\n";
    }
}

} // namespace

void AddTroubleCommand(CLI::App& app) {
    auto args = std::make_shared<TroubleArguments>();
    CLI::App* command = app.add_subcommand("trouble", "Show how a trouble is presented to the user");
    command->add_option("CONTEXT", args->context, "Trouble context (area that reports it)")->required();
    command->add_option("CODE", args->code, "Trouble code (what went wrong)")->required();
    command->add_option("DETAIL1", args->detail1, "First detail number (shown in detailed messages)");
    command->add_option("DETAIL2", args->detail2, "Second detail number");
    command->add_flag("--json", args->json, "Print one JSON object");
    command->callback([args] { run(*args); });
}

} // namespace Halden::Qm::Standard::Cli
