/*
 * Registers the `log` subcommand with `show` and `record` for error-info logs, ErrorInfo by
 * default. Every log name goes through IsErrorInfoLogName before the support layer touches a file.
 * `show` prints the lines that ReadErrorInfoLog returns, and `record` parses --max strictly before
 * it calls RecordErrorInfo. A failure reported by the support layer ends the command through
 * FailWith.
 */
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
// Kept as text so the default goes through the same ParseUInt32 check as a value typed on the
// command line.
constexpr const char* kTroubleWindow = "30";

// CLI11 fills these fields; maxLines stays text until runRecord parses it.
struct RecordArguments {
    std::string message;
    std::string maxLines = kTroubleWindow;
    std::string name = kTroubleLog;
};

// Only a log of the data folder itself: a separator or ".." would lead the
// file out of it.
void requireLogName(const char* what, const std::string& name) {
    if (!CommandSupport::IsErrorInfoLogName(name)) {
        throw CLI::ValidationError(what, "'" + ShownText(name) +
                                             "' is not a log name (empty, '.', '..', or holding \\, / or :)");
    }
}

void runShow(const std::string& name) {
    requireLogName("NAME", name);
    std::vector<std::string> lines;
    std::string problem;
    // On failure the support layer fills `problem`, and that text becomes the whole error message.
    if (!CommandSupport::ReadErrorInfoLog(name, lines, problem)) {
        FailWith(problem);
    }
    // A lone CR or LF inside a line would look like a line of its own.
    for (const auto& line : lines) {
        std::cout << ShownText(line) << "\n";
    }
}

// --max is checked before --name, so when both are wrong only the --max error is reported; "0x1E"
// is accepted as 30.
void runRecord(const RecordArguments& args) {
    const auto maxLines = ParseUInt32(args.maxLines);
    if (!maxLines) {
        throw CLI::ValidationError("--max", "'" + args.maxLines + "' is not a 32-bit unsigned number");
    }
    requireLogName("--name", args.name);
    std::string problem;
    if (!CommandSupport::RecordErrorInfo(args.message, *maxLines, args.name, problem)) {
        FailWith("not recorded: " + problem);
    }
}

} // namespace

void AddLogCommand(CLI::App& app) {
    CLI::App* log =
        app.add_subcommand("log", "Show or add to an error-info log (the trouble log: ErrorInfo)");
    // Exactly one of show or record has to be given.
    log->require_subcommand(1);

    // Shared ownership keeps the bound name alive until CLI11 runs the callback; it starts as
    // ErrorInfo and is replaced only if NAME is given.
    auto showName = std::make_shared<std::string>(kTroubleLog);
    CLI::App* show = log->add_subcommand("show", "Print the lines of a log, oldest first");
    show->add_option("NAME", *showName, "Log name (default ErrorInfo)");
    show->callback([showName] { runShow(*showName); });

    auto args = std::make_shared<RecordArguments>();
    CLI::App* record = log->add_subcommand("record", "Add a message to a log as a trouble does");
    record->add_option("MESSAGE", args->message, "The message (line ends become spaces)")->required();
    record
        ->add_option("--max", args->maxLines,
                     "When the log then holds more than N lines, its oldest one is left out "
                     "(one line per record; default 30; 0 keeps every line)")
        ->type_name("N");
    record->add_option("--name", args->name, "Log name (default ErrorInfo)");
    record->callback([args] { runRecord(*args); });
}

} // namespace Halden::Qm::Standard::Cli
