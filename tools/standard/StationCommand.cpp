#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "JsonText.h"
#include "LibraryFailure.h"
#include "SayOperations.h"
#include "Standard/IStandardExpressionTranslator.h"
#include "System/Exception.h"

namespace Halden::Qm::Standard::Cli {

namespace {

struct StationArguments {
    std::string name;
    std::string number;
    std::string title;
    std::string line;
};

// Runs one station-text operation on a translator of its own; a failure
// HRESULT or an exception ends the command with exit status 1.
template <typename Call> void withTranslator(const char* operation, Call call) {
    const ScopedTranslator translator;
    if (translator.Get() == nullptr) {
        FailWith("no translator could be made");
    }
    System::Win32::HRESULT result = System::Win32::S_OK;
    try {
        result = call(*translator.Get());
    } catch (const System::Exception& error) {
        FailWith(DescribeFailure(operation, error));
    }
    if (result < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
        FailWith(std::string(operation) + " failed (HRESULT " + code + ")");
    }
}

void compose(const StationArguments& args) {
    StationProgram program;
    program.StationName = System::String::FromUtf8(args.name);
    program.StationNumber = System::String::FromUtf8(args.number);
    program.ProgramTitle = System::String::FromUtf8(args.title);
    System::String line;
    withTranslator("ComposeStationProgramText", [&](IStandardExpressionTranslator& translator) {
        return translator.ComposeStationProgramText(program, line);
    });
    std::cout << "{\"text\": " << JsonString(line.ToUtf8()) << "}\n";
}

void parse(const StationArguments& args) {
    StationProgram program;
    withTranslator("ParseStationProgramText", [&](IStandardExpressionTranslator& translator) {
        return translator.ParseStationProgramText(program, System::String::FromUtf8(args.line));
    });
    std::cout << StationProgramJson(program) << "\n";
}

} // namespace

void AddStationCommand(CLI::App& app) {
    CLI::App* station = app.add_subcommand(
        "station", "Write and read the one-line station and program text the suite's programs exchange "
                   "(JSON out; exit status 1 when the translator fails)");
    station->require_subcommand(1);

    auto composeArgs = std::make_shared<StationArguments>();
    CLI::App* composeCommand = station->add_subcommand(
        "compose", "Print the line for a station and program title as {\"text\": ...}");
    composeCommand->add_option("NAME", composeArgs->name, "Station name")->required();
    composeCommand->add_option("NUMBER", composeArgs->number, "Station number (text)")->required();
    composeCommand->add_option("TITLE", composeArgs->title, "Program title")->required();
    composeCommand->callback([composeArgs] { compose(*composeArgs); });

    auto parseArgs = std::make_shared<StationArguments>();
    CLI::App* parseCommand = station->add_subcommand(
        "parse",
        "Print the fields read from a line as {\"stationName\", \"stationNumber\", \"programTitle\"}; "
        "a field the line does not name is empty");
    parseCommand->add_option("LINE", parseArgs->line, "The line")->required();
    parseCommand->callback([parseArgs] { parse(*parseArgs); });
}

} // namespace Halden::Qm::Standard::Cli
