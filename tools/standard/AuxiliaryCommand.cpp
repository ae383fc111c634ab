#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "ArgumentText.h"
#include "Commands.h"
#include "LibraryFailure.h"
#include "Numbers.h"
#include "Standard/IStandardUtility.h"
#include "Standard/VistaUtility.h"
#include "System/Exception.h"
#include "System/StringArray.h"
#include "UtilityObject.h"
#include "WriterOutcome.h"
#include "module/CommandSupport.h"

namespace Halden::Qm::Standard::Cli {

namespace {

using System::String;

// Far more names than a channel list holds; the library makes them all in
// memory before any is printed, so a count near 2^31 would take minutes and
// gigabytes for nothing.
constexpr int kMaxChannelDataNames = 100000;

constexpr const char* kChannelDataEntry = "HKLM\\SOFTWARE\\InterVideo\\InstantON, value ChannelDataPath";

void runVersion() {
    String version;
    try {
        UtilityObject()->GetVersionString(version);
    } catch (const System::Exception& error) {
        FailWith(DescribeFailure(CommandSupport::VersionFilePath(), error));
    }
    // A line shorter than a version keeps its line end; it is not shown twice.
    std::string text = version.ToUtf8();
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    std::cout << ShownText(text) << "\n";
}

void runGuid() {
    try {
        std::cout << UtilityObject()->CreateGuidString().ToUtf8() << "\n";
    } catch (const System::Exception& error) {
        FailWith(DescribeFailure("no GUID", error));
    }
}

// Whether the machine key is written by this process itself (an elevated
// token), not through the registry writer service.
bool writesDirectly() { return UtilityObject()->IsRunningAsAdministrator(); }

void runUninstallRegister(const std::string& path) {
    if (path.empty()) {
        throw CLI::ValidationError("PATH", "an empty path names no file");
    }
    RequireReadableMachineConfig();
    const std::string what = "'" + path + "' not registered for removal at uninstall";
    CommandSupport::ClearLastRegistryWriterResult();
    try {
        UtilityObject()->RegisterUninstallFile(String::FromUtf8(path));
    } catch (const System::Exception& error) {
        FailWith(DescribeFailure(what, error));
    }
    // Writes the library skips or the writer refuses are reported to no one
    // but the writer's result.
    if (const auto result = CommandSupport::LastRegistryWriterResult()) {
        if (const auto failure = WriterFailure(*result)) {
            FailWith(what + ": " + *failure);
        }
        return;
    }
    if (!writesDirectly()) {
        FailWith(what +
                 (VistaUtility::IsWinVistaOrNewer()
                      ? ": skipped: no registry writer service answers"
                      : ": skipped: before Vista a process without an elevated token writes no machine key"));
    }
}

void runChannelDataFolder() {
    String folder;
    try {
        folder = UtilityObject()->GetChannelDataFolder();
    } catch (const System::Exception& error) {
        FailWith(DescribeFailure("no channel-data folder", error));
    }
    if (folder.GetLength() == 0) {
        FailWith(std::string("no channel-data path (") + kChannelDataEntry + ")");
    }
    std::cout << ShownText(folder.ToUtf8()) << "\n";
}

void runChannelDataNames(const std::string& countText) {
    const auto count = ParseInt32(countText);
    if (!count) {
        throw CLI::ValidationError("COUNT", "'" + countText + "' is not a 32-bit decimal number");
    }
    if (*count > kMaxChannelDataNames) {
        throw CLI::ValidationError("COUNT", "'" + countText + "' is more than " +
                                                std::to_string(kMaxChannelDataNames) + " names");
    }
    System::StringArray names;
    UtilityObject()->GetChannelDataFileNames(*count, names);
    if (names.GetLength() == 0 && *count > 0) {
        FailWith(
            std::string("no channel-data names: no channel-data path, or one without a file extension (") +
            kChannelDataEntry + ")");
    }
    // The library stops silently where it cannot go on (memory exhausted);
    // a part of the list is not the list asked for.
    if (names.GetLength() < *count) {
        const std::string made = std::to_string(names.GetLength());
        names.Clear();
        FailWith("only " + made + " of " + std::to_string(*count) +
                 " channel-data names could be made (the library stops when memory runs out); none printed");
    }
    for (const auto& name : names.Items()) {
        std::cout << ShownText(name.ToUtf8()) << "\n";
    }
}

} // namespace

void AddAuxiliaryCommands(CLI::App& app) {
    app.add_subcommand("version", "Print the suite's version (version.txt beside this program)")
        ->callback(runVersion);
    app.add_subcommand("guid", "Print a new GUID as the suite writes them")->callback(runGuid);

    auto path = std::make_shared<std::string>();
    CLI::App* uninstall =
        app.add_subcommand("uninstall-register", "Register a file for removal at uninstall");
    uninstall->add_option("PATH", *path, "The file's path (C:\\... style)")->required();
    uninstall->callback([path] { runUninstallRegister(*path); });

    CLI::App* channel = app.add_subcommand("channel-data", "InstantON's channel-data folder and file names");
    channel->require_subcommand(1);
    channel->add_subcommand("folder", "Print the channel-data folder, made and marked hidden")
        ->callback(runChannelDataFolder);
    auto count = std::make_shared<std::string>();
    CLI::App* names = channel->add_subcommand("names", "Print COUNT numbered channel-data file names");
    names->add_option("COUNT", *count, "How many names, decimal, at most 100000")
        ->required()
        ->type_name("INT");
    names->callback([count] { runChannelDataNames(*count); });
}

} // namespace Halden::Qm::Standard::Cli
