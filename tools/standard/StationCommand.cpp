/*
 * Adds the `station` command, whose `compose` and `parse` subcommands turn a station name, station
 * number and program title into one line and read them back. Each subcommand's options fill its
 * own StationArguments, which its callback hands to compose or parse after CLI11 has parsed. Each
 * makes exactly one translator call through withTranslator, which ends the command on failure
 * before anything is printed.
 */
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

// compose reads name, number and title, while parse reads only line; each subcommand gets a
// separate instance.
struct StationArguments {
    std::string name;
    std::string number;
    std::string title;
    std::string line;
    bool json = false;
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
    // A negative HRESULT is a failure; a positive one such as S_FALSE counts as success here.
    if (result < 0) {
        // Sixteen bytes hold the eleven characters of "0x", eight hex digits and the terminator;
        // for example -2147024809 prints as 0x80070057.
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
    // The lambda captures program and line by reference, so the line the call writes is the one
    // printed below.
    withTranslator("ComposeStationProgramText", [&](IStandardExpressionTranslator& translator) {
        return translator.ComposeStationProgramText(program, line);
    });
    // The line as it stands, so that `station parse "$(station compose ...)"` reads it back.
    if (args.json) {
        std::cout << "{\"text\": " << JsonString(line.ToUtf8()) << "}\n";
    } else {
        std::cout << line.ToUtf8() << "\n";
    }
}

// program starts default-constructed and is filled by the translator call; nothing is printed if
// the call fails.
void parse(const StationArguments& args) {
    StationProgram program;
    withTranslator("ParseStationProgramText", [&](IStandardExpressionTranslator& translator) {
        return translator.ParseStationProgramText(program, System::String::FromUtf8(args.line));
    });
    PrintStationProgram(program, args.json);
}

} // namespace

void AddStationCommand(CLI::App& app) {
    CLI::App* station = app.add_subcommand(
        "station", "Write and read the one-line station and program text the suite's programs exchange "
                   "(exit status 1 when the translator fails)");
    station->require_subcommand(1);

    // Held by shared_ptr so the storage CLI11 writes the options into outlives this function and
    // stays alive inside the callback.
    auto composeArgs = std::make_shared<StationArguments>();
    CLI::App* composeCommand = station->add_subcommand(
        "compose", "Print the line for a station and program title (with --json as {\"text\": ...})");
    composeCommand->add_option("NAME", composeArgs->name, "Station name")->required();
    composeCommand->add_option("NUMBER", composeArgs->number, "Station number (text)")->required();
    composeCommand->add_option("TITLE", composeArgs->title, "Program title")->required();
    composeCommand->add_flag("--json", composeArgs->json, "Print one JSON object");
    composeCommand->callback([composeArgs] { compose(*composeArgs); });

    auto parseArgs = std::make_shared<StationArguments>();
    CLI::App* parseCommand = station->add_subcommand(
        "parse", "Print the fields read from a line as stationName, stationNumber and programTitle lines "
                 "(with --json as one object); a field the line does not name is empty");
    parseCommand->add_option("LINE", parseArgs->line, "The line")->required();
    parseCommand->add_flag("--json", parseArgs->json, "Print one JSON object");
    parseCommand->callback([parseArgs] { parse(*parseArgs); });
}

} // namespace Halden::Qm::Standard::Cli
