#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ArgumentText.h"
#include "Commands.h"
#include "LibraryFailure.h"
#include "Numbers.h"
#include "module/CommandSupport.h"

namespace Halden::Qm::Standard::Cli {

namespace {

// The trouble log and its window, as trouble expressions record.
constexpr const char* kTroubleLog = "ErrorInfo";
constexpr const char* kTroubleWindow = "30";

struct RecordArguments {
    std::string message;
    std::string maxLines = kTroubleWindow;
    std::string name = kTroubleLog;
};

void runShow(const std::string& name) {
    std::vector<std::string> lines;
    std::string problem;
    if (!CommandSupport::ReadErrorInfoLog(name, lines, problem)) {
        FailWith(problem);
    }
    // A lone CR or LF inside a line would look like a line of its own.
    for (const auto& line : lines) {
        std::cout << ShownText(line) << "\n";
    }
}

void runRecord(const RecordArguments& args) {
    const auto maxLines = ParseUInt32(args.maxLines);
    if (!maxLines) {
        throw CLI::ValidationError("--max", "'" + args.maxLines + "' is not a 32-bit unsigned number");
    }
    std::string problem;
    if (!CommandSupport::RecordErrorInfo(args.message, *maxLines, args.name, problem)) {
        FailWith("not recorded: " + problem);
    }
}

} // namespace

void AddLogCommand(CLI::App& app) {
    CLI::App* log =
        app.add_subcommand("log", "Show or add to an error-info log (the trouble log: ErrorInfo)");
    log->require_subcommand(1);

    auto showName = std::make_shared<std::string>(kTroubleLog);
    CLI::App* show = log->add_subcommand("show", "Print the lines of a log, oldest first");
    show->add_option("NAME", *showName, "Log name (default ErrorInfo)");
    show->callback([showName] { runShow(*showName); });

    auto args = std::make_shared<RecordArguments>();
    CLI::App* record =
        log->add_subcommand("record", "Add a message to a log as a trouble does, keeping its newest lines");
    record->add_option("MESSAGE", args->message, "The message (line ends become spaces)")->required();
    record->add_option("--max", args->maxLines, "Lines kept (default 30; 0 keeps every line)")
        ->type_name("N");
    record->add_option("--name", args->name, "Log name (default ErrorInfo)");
    record->callback([args] { runRecord(*args); });
}

} // namespace Halden::Qm::Standard::Cli
