/*
 * Implements `drives` and `ensure-internal`. `drives` prints each drive's facts, together with the
 * library's NTFS drive list, either as a table or as one JSON object. `ensure-internal` asks the
 * library to make a folder usable on an internal fixed drive and prints the path that results.
 * Drive facts come from CommandSupport::ListDrives, and the NTFS list from a short-lived utility
 * object. Parsing fills shared option storage that the callbacks read. Both commands call
 * RequireReadableMachineConfig first and report failures on standard error with exit status
 * kFailure.
 */
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ArgumentText.h"
#include "Commands.h"
#include "JsonText.h"
#include "Standard/IStandardUtility.h"
#include "System/Exception.h"
#include "System/StringArray.h"
#include "module/CommandSupport.h"
#include "module/FolderSupport.h"

namespace Halden::Qm::Standard::Cli {

namespace {

struct DriveOptions {
    bool external = false;
    bool json = false;
};

// The utility's NTFS drive list ("C:", ...), as GetNtfsDriveList gives it.
std::vector<std::string> ntfsDriveList(bool includeExternal) {
    std::vector<std::string> names;
    IStandardUtility* utility = CreateStandardUtility();
    // When no utility object can be made the list stays empty and the drive table is still
    // printed; DestroyStandardUtility receives whatever CreateStandardUtility returned.
    if (utility != nullptr) {
        System::StringArray list;
        utility->GetNtfsDriveList(list, includeExternal);
        for (int i = 0; i < list.GetLength(); ++i) {
            names.push_back(list.GetString(i).ToUtf8());
        }
    }
    DestroyStandardUtility(utility);
    return names;
}

void printJson(const std::vector<CommandSupport::DriveFacts>& drives, const std::vector<std::string>& ntfs,
               bool external) {
    std::cout << "{\"drives\": [";
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const auto& drive = drives[i];
        // The drive letter becomes "C:" style, matching the NTFS list's names.
        std::cout << (i == 0 ? "" : ", ") << "{\"drive\": " << JsonString(std::string(1, drive.letter) + ":")
                  << ", \"type\": " << JsonString(drive.type)
                  << ", \"fileSystem\": " << JsonOptional(drive.fileSystem)
                  << ", \"bus\": " << JsonOptional(drive.bus)
                  << ", \"internal\": " << (drive.externalBus ? "false" : "true")
                  << ", \"internalFixed\": " << (drive.internalFixed ? "true" : "false")
                  << ", \"ntfs\": " << (drive.ntfs ? "true" : "false") << ", \"freeBytes\": "
                  << (drive.freeBytes ? std::to_string(*drive.freeBytes) : std::string("null"))
                  << ", \"hostDirectory\": " << JsonString(drive.hostDirectory) << "}";
    }
    std::cout << "], \"includeExternal\": " << (external ? "true" : "false") << ", \"ntfsDrives\": [";
    for (std::size_t i = 0; i < ntfs.size(); ++i) {
        std::cout << (i == 0 ? "" : ", ") << JsonString(ntfs[i]);
    }
    std::cout << "]}\n";
}

void printText(const std::vector<CommandSupport::DriveFacts>& drives, const std::vector<std::string>& ntfs,
               bool external) {
    // setw pads only the next item, so every column sets it again; std::left stays in force. For
    // example, "drive" is padded to 7 characters.
    std::cout << std::left << std::setw(7) << "drive" << std::setw(11) << "type" << std::setw(13)
              << "file system" << std::setw(21) << "bus" << std::setw(10) << "class" << std::setw(6) << "NTFS"
              << std::setw(21) << "free bytes"
              << "host directory\n";
    for (const auto& drive : drives) {
        // internalFixed decides first. Otherwise an external bus gives "external", and any other
        // drive shows "-".
        const std::string kind = drive.internalFixed ? "internal" : drive.externalBus ? "external" : "-";
        std::cout << std::setw(7) << (std::string(1, drive.letter) + ":") << std::setw(11) << drive.type
                  << std::setw(13) << drive.fileSystem.value_or("(unknown)") << std::setw(21)
                  << drive.bus.value_or("(query fails)") << std::setw(10) << kind << std::setw(6)
                  << (drive.ntfs ? "yes" : "no") << std::setw(21)
                  << (drive.freeBytes ? std::to_string(*drive.freeBytes) : std::string("(unknown)"))
                  << drive.hostDirectory << "\n";
    }
    std::cout << (external ? "NTFS drives (external included):" : "NTFS drives (internal only):");
    for (const auto& name : ntfs) {
        std::cout << " " << name;
    }
    std::cout << "\n";
}

void runDrives(const DriveOptions& options) {
    RequireReadableMachineConfig();
    std::vector<CommandSupport::DriveFacts> drives;
    std::string problem;
    // When the listing fails, its reason goes to standard error and RuntimeError(kFailure) ends
    // the command with status 1, so nothing is written to standard output.
    if (!CommandSupport::ListDrives(drives, problem)) {
        std::cerr << "standard: " << problem << "\n";
        throw CLI::RuntimeError(kFailure);
    }
    const auto ntfs = ntfsDriveList(options.external);
    if (options.json) {
        printJson(drives, ntfs, options.external);
    } else {
        printText(drives, ntfs, options.external);
    }
}

// A path relative to a current folder: neither from a drive's root ("X:\...",
// "X:/...") nor a UNC or device path ("\\..."), which the library judges. A
// relative path names no folder the library could check or move. Leading
// blanks stay part of the path, as the library takes it.
bool isRelativePath(const std::string& path) {
    // Examples: "  C:\Data" and "\\server\share" are not relative. "C:Data", "C:" and "Data" are.
    // An empty or all-blank path counts as not relative and is left to the library.
    const auto start = path.find_first_not_of(' ');
    if (start == std::string::npos) {
        return false; // empty or blank: the library's own failure
    }
    const std::string_view text = std::string_view(path).substr(start);
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (text.size() >= 2 && separator(text[0]) && separator(text[1])) {
        return false;
    }
    // text is not empty here, because start found a character that is not blank.
    const bool letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
    return !(text.size() >= 3 && letter && text[1] == ':' && separator(text[2]));
}

void runEnsureInternal(const std::string& path) {
    // The path is checked before the machine configuration is read, so a relative path fails as an
    // argument error without touching the library.
    if (isRelativePath(path)) {
        throw CLI::ValidationError("PATH", "'" + ShownText(path) + "' is not a full Windows path (X:\\...)");
    }
    RequireReadableMachineConfig();
    IStandardUtility* utility = CreateStandardUtility();
    if (utility == nullptr) {
        std::cerr << "standard: out of memory\n";
        throw CLI::RuntimeError(kFailure);
    }
    std::string result;
    std::string failure;
    try {
        result = utility->EnsureInternalFolder(System::String::FromUtf8(path)).ToUtf8();
    } catch (...) {
        failure = CommandSupport::FailureText();
        if (failure.empty()) {
            failure = "the folder cannot be made usable on an internal fixed drive";
        }
        if (const auto refusal = CommandSupport::FolderGrantRefusal(path)) {
            failure += " (" + *refusal + ")";
        }
    }
    // The utility is destroyed before either result is reported, so it is released on both the
    // success and the failure path.
    DestroyStandardUtility(utility);
    if (!failure.empty()) {
        std::cerr << "standard: " << failure << "\n";
        throw CLI::RuntimeError(kFailure);
    }
    // The library's final path is printed only when no failure was recorded.
    std::cout << result << "\n";
}

} // namespace

void AddDriveCommands(CLI::App& app) {
    // One shared DriveOptions holds both flags; the callback's copy of the pointer keeps it alive
    // until parsing has filled it.
    auto options = std::make_shared<DriveOptions>();
    CLI::App* drives = app.add_subcommand(
        "drives", "Show each drive with its type, file system, bus, class, free bytes and host directory, "
                  "and the NTFS drive list the library gives");
    drives->add_flag("--external", options->external,
                     "Include fixed drives on external buses in the NTFS list");
    drives->add_flag("--json", options->json, "Print one JSON object");
    drives->callback([options] { runDrives(*options); });

    auto path = std::make_shared<std::string>();
    CLI::App* ensure = app.add_subcommand(
        "ensure-internal",
        "Make a folder usable on an internal fixed drive (moving it to the first such drive when its own "
        "is not one) and print its final path");
    ensure->add_option("PATH", *path, "The folder, a full Windows path such as C:\\Lumen\\Data")->required();
    ensure->callback([path] { runEnsureInternal(*path); });
}

} // namespace Halden::Qm::Standard::Cli
