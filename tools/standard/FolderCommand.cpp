/*
 * Reports and prepares the suite's folders through the utility library, and backs the `folders`,
 * `folder`, `pvr-store` and `grant-users` subcommands. A table of nine folder kinds pairs each
 * kind's command-line name with its registry value name, its drive class, and a strict call and a
 * creating call on the utility. `ask` runs one of those calls and turns any exception into a
 * problem text, adding a reason worked out from the value stored in the registry. Each run
 * function calls RequireReadableMachineConfig before it builds the UtilityObject, then prints a
 * path or fails through CLI11's RuntimeError. All four subcommands share one Options object.
 */
#include <array>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ArgumentText.h"
#include "Commands.h"
#include "JsonText.h"
#include "Numbers.h"
#include "Standard/IStandardUtility.h"
#include "Standard/VistaSupportRegistryKey.h"
#include "System/Exception.h"
#include "System/String.h"
#include "UtilityObject.h"
#include "module/CommandSupport.h"
#include "module/FolderSupport.h"

namespace Halden::Qm::Standard::Cli {

namespace {

// The key under HKEY_LOCAL_MACHINE whose values storedValue reads; each table entry's valueName
// names one value in it.
const char16_t* const kSystemKey = u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System";

using FolderCall = std::function<System::String(IStandardUtility&)>;

// One folder kind of the suite: its name on the command line, its registry
// value (none for the common application-data folder, which is computed), the
// drive class it needs, and the library's strict and creating operations.
struct FolderKind {
    const char* name;
    const char16_t* valueName;
    // Passed to FolderUnusableReason as the drive class the stored path is judged against.
    bool anyFixedDrive;
    // The strict call; `create` is the call that makes and prepares the folder, and callers choose
    // one by the --create flag.
    FolderCall get;
    FolderCall create;
};

// The order here is the row order of `folders`, of kindNames and of FolderKindNames; kindNamed
// matches against the `name` column only.
const std::array<FolderKind, 9> kKinds{{
    {"recording", u"RecordingFolder", true, [](auto& u) { return u.GetRecordingFolder(); },
     [](auto& u) { return u.GetOrCreateRecordingFolder(); }},
    {"thumbnail", u"ThumbnailFolder", true, [](auto& u) { return u.GetThumbnailFolder(); },
     [](auto& u) { return u.GetOrCreateThumbnailFolder(); }},
    {"temporary", u"TemporaryFolder", true, [](auto& u) { return u.GetTemporaryFolder(); },
     [](auto& u) { return u.GetOrCreateTemporaryFolder(); }},
    {"sample", u"SampleFolder", false, [](auto& u) { return u.GetSampleFolder(); },
     [](auto& u) { return u.GetOrCreateSampleFolder(); }},
    {"contents", u"ContentsFolder", false, [](auto& u) { return u.GetContentsFolder(); },
     [](auto& u) { return u.GetOrCreateContentsFolder(); }},
    // The suite's own protected-content stores; made through the store
    // operation, which prefers the content-protection component's folder.
    {"srtk-repository", u"SRTKRepositoryFolder", false, [](auto& u) { return u.GetPvrStoreFolder(0, true); },
     [](auto& u) { return u.GetOrCreatePvrStoreFolder(0); }},
    {"srtk-sis", u"SRTKSISFolder", false, [](auto& u) { return u.GetPvrStoreFolder(1, true); },
     [](auto& u) { return u.GetOrCreatePvrStoreFolder(1); }},
    {"temporary-recording", u"TemporaryRecordingFolder", true,
     [](auto& u) { return u.GetTemporaryRecordingFolder(); },
     [](auto& u) { return u.GetOrCreateTemporaryRecordingFolder(); }},
    {"common-app-data", nullptr, false, [](auto& u) { return u.GetCommonAppDataFolder(); },
     [](auto& u) { return u.GetOrCreateCommonAppDataFolder(); }},
}};

// Builds "recording, thumbnail, …" in table order for help text and for the unknown-kind error.
std::string kindNames() {
    std::string names;
    for (const auto& kind : kKinds) {
        // The separator is added only once something is already in the string, so there is no
        // leading comma.
        names += (names.empty() ? "" : ", ") + std::string(kind.name);
    }
    return names;
}

// Gives nothing for a kind without a value name, for a missing value, and for a key that cannot be
// opened or read, so callers cannot tell these cases apart.
std::optional<std::string> storedValue(const char16_t* valueName) {
    if (valueName == nullptr) {
        return std::nullopt;
    }
    try {
        VistaSupportRegistryKey key(System::Win32::HKEY_LOCAL_MACHINE, System::String(kSystemKey), false);
        System::String value;
        if (key.GetValue(System::String(valueName), value)) {
            return value.ToUtf8();
        }
    } catch (...) {
        // The operation's own answer tells why the registry cannot be read.
    }
    return std::nullopt;
}

// What the library answered for one folder: its path, or why not.
struct Answer {
    std::optional<std::string> path;
    std::string problem;
};

// Runs one folder operation. A folder that is not usable is explained by the
// first test it fails; a message-less failure is named by what was asked.
Answer ask(const FolderCall& call, IStandardUtility& utility, const char16_t* valueName, bool anyFixedDrive,
           const char* unnamedFailure = "the folder cannot be made usable on a drive that qualifies") {
    Answer answer;
    try {
        answer.path = call(utility).ToUtf8();
    } catch (const System::IO::FileNotFoundException& error) {
        answer.problem = error.GetMessageW().ToUtf8();
        if (const auto stored = storedValue(valueName)) {
            if (const auto reason = CommandSupport::FolderUnusableReason(*stored, anyFixedDrive)) {
                answer.problem += " (" + *reason + ")";
            }
        }
    } catch (...) {
        // FailureText may be empty, and the grant refusal is appended to whichever text was
        // chosen.
        answer.problem = CommandSupport::FailureText();
        if (answer.problem.empty()) {
            answer.problem = unnamedFailure;
        }
        // A folder that was there and that the preparation would not open.
        if (const auto stored = storedValue(valueName)) {
            if (const auto refusal = CommandSupport::FolderGrantRefusal(*stored)) {
                answer.problem += " (" + *refusal + ")";
            }
        }
    }
    // A FileNotFoundException with an empty message and no stored reason would otherwise leave the
    // problem blank.
    if (!answer.path && answer.problem.empty()) {
        answer.problem = unnamedFailure;
    }
    return answer;
}

// Runs the strict or creating call for every kind in table order and prints one row per kind, or a
// single JSON object whose `folders` array is written as the loop goes.
void runFolders(bool create, bool json) {
    RequireReadableMachineConfig();
    UtilityObject utility;
    if (json) {
        std::cout << "{\"folders\": [";
    } else {
        // Left-aligned columns 21 and 37 characters wide; a longer stored value pushes the state
        // column to the right instead of being cut.
        std::cout << std::left << std::setw(21) << "kind" << std::setw(37) << "stored value"
                  << "state\n";
    }
    bool first = true;
    for (const auto& kind : kKinds) {
        // The stored value as the operation left it: a first boot or a
        // preparation may rewrite it.
        const Answer answer =
            ask(create ? kind.create : kind.get, *utility, kind.valueName, kind.anyFixedDrive);
        // Read after ask, so a value that the creating call wrote or changed shows up in the same
        // row.
        const auto stored = storedValue(kind.valueName);
        if (json) {
            // valueName is null for common-app-data, and problem is null whenever a path came
            // back.
            std::cout << (first ? "" : ", ") << "{\"kind\": " << JsonString(kind.name) << ", \"valueName\": "
                      << JsonOptional(kind.valueName ? std::optional(System::String(kind.valueName).ToUtf8())
                                                     : std::nullopt)
                      << ", \"stored\": " << JsonOptional(stored)
                      << ", \"usable\": " << (answer.path ? "true" : "false")
                      << ", \"path\": " << JsonOptional(answer.path) << ", \"problem\": "
                      << JsonOptional(answer.path ? std::nullopt : std::optional(answer.problem)) << "}";
        } else {
            // "-" means the kind has no registry value, a quoted text is the escaped stored value,
            // and "(no value)" means the value is absent or unreadable.
            const std::string shown = kind.valueName == nullptr ? "-"
                                      : stored                  ? "\"" + ShownText(*stored) + "\""
                                                                : std::string("(no value)");
            std::cout << std::setw(21) << kind.name << std::setw(37) << shown << " ";
            if (!answer.path) {
                std::cout << "not usable: " << ShownText(answer.problem) << "\n";
            } else if (stored && *answer.path == *stored) {
                std::cout << "usable\n";
            } else {
                std::cout << "usable: " << ShownText(*answer.path) << "\n";
            }
        }
        // Set after the first row so every later JSON element gets its leading comma.
        first = false;
    }
    if (json) {
        std::cout << "]}\n";
    }
}

// Exact, case-sensitive match; an unknown name throws a ValidationError that lists every kind.
const FolderKind& kindNamed(const std::string& name) {
    for (const auto& kind : kKinds) {
        if (name == kind.name) {
            return kind;
        }
    }
    throw CLI::ValidationError("KIND", "'" + name + "' is not a folder kind (" + kindNames() + ")");
}

// Prints the path to standard output, or prints "standard: <what>: <problem>" to standard error
// and ends the command with kFailure.
void printOrFail(const Answer& answer, const std::string& what) {
    if (!answer.path) {
        std::cerr << "standard: " << what << ": " << ShownText(answer.problem) << "\n";
        throw CLI::RuntimeError(kFailure);
    }
    std::cout << ShownText(*answer.path) << "\n";
}

void runFolder(const std::string& name, bool create) {
    // Resolved before the machine configuration is checked, so a misspelt kind is reported without
    // touching the configuration.
    const FolderKind& kind = kindNamed(name);
    RequireReadableMachineConfig();
    UtilityObject utility;
    printOrFail(ask(create ? kind.create : kind.get, *utility, kind.valueName, kind.anyFixedDrive),
                kind.name);
}

// STORE 0 selects the repository and any other number selects the security-info store; --suite is
// only passed to the strict call.
void runPvrStore(const std::string& storeText, bool suite, bool create) {
    // Strict decimal parse: "+1", " 1" and "0x1" are all rejected here.
    const auto store = ParseInt32(storeText);
    if (!store) {
        throw CLI::ValidationError("STORE", "'" + storeText + "' is not a 32-bit decimal number");
    }
    RequireReadableMachineConfig();
    UtilityObject utility;
    // The lambdas capture `store` by reference, which holds because `call` is only used inside
    // this function.
    const FolderCall call = create ? FolderCall([&](auto& u) { return u.GetOrCreatePvrStoreFolder(*store); })
                                   : FolderCall([&](auto& u) { return u.GetPvrStoreFolder(*store, suite); });
    // No value name is passed, so no registry reason is appended to a failure.
    const Answer answer = ask(call, *utility, nullptr, false, "no store folder is registered");
    printOrFail(answer, *store != 0 ? "security-info store" : "repository");
    // The component's folder is given as registered even when it was not
    // opened to the Users group; say why it was not.
    if (const auto refusal = CommandSupport::FolderGrantRefusal(*answer.path)) {
        std::cerr << "standard: warning: " << ShownText(*answer.path) << ": " << ShownText(*refusal) << "\n";
    }
}

// Asks the library to grant full control, then checks the result itself, because a failed grant
// does not raise an exception.
void runGrantUsers(const std::string& path) {
    RequireReadableMachineConfig();
    UtilityObject utility;
    try {
        (*utility).GrantUsersFullControl(System::String::FromUtf8(path));
    } catch (...) {
        // A failure that throws is reported with the support layer's failure text and ends the
        // command with kFailure.
        std::cerr << "standard: " << ShownText(path) << ": " << ShownText(CommandSupport::FailureText())
                  << "\n";
        throw CLI::RuntimeError(kFailure);
    }
    // The library keeps a failed grant to itself; the command looks again.
    if (!CommandSupport::UsersHaveFullControl(path)) {
        std::cerr << "standard: " << ShownText(path)
                  << ": the Users group does not have full control (the folder is missing, is not on a "
                     "drive, is a drive's root, is reached through a link that leads out of its drive, or "
                     "its file system keeps no access lists)\n";
        throw CLI::RuntimeError(kFailure);
    }
    std::cout << "the Users group has full control of " << ShownText(path) << "\n";
}

} // namespace

// The kind names in table order, as plain strings for callers outside this file.
std::vector<std::string> FolderKindNames() {
    std::vector<std::string> names;
    for (const auto& kind : kKinds) {
        names.emplace_back(kind.name);
    }
    return names;
}

void AddFolderCommands(CLI::App& app) {
    // One set of fields serves every subcommand; only the fields of the subcommand that runs are
    // read, and `create` is bound by three of them.
    struct Options {
        bool create = false;
        bool json = false;
        bool suite = false;
        std::string kind;
        std::string store;
        std::string path;
    };
    // Shared ownership keeps the bound fields alive after this function returns, because CLI11
    // fills them and runs the callbacks later during parsing.
    auto options = std::make_shared<Options>();

    CLI::App* folders = app.add_subcommand(
        "folders", "Show every suite folder: its stored value, and whether it is usable or why not");
    folders->add_flag("--create", options->create, "Create and prepare each folder that is not usable");
    folders->add_flag("--json", options->json, "Print one JSON object");
    folders->callback([options] { runFolders(options->create, options->json); });

    CLI::App* folder = app.add_subcommand("folder", "Print one suite folder, which must be usable");
    folder->add_option("KIND", options->kind, "One of " + kindNames())->required();
    folder->add_flag("--create", options->create, "Create and prepare it when it is not usable");
    folder->callback([options] { runFolder(options->kind, options->create); });

    CLI::App* pvr = app.add_subcommand(
        "pvr-store", "Print a protected-content store folder: STORE 0 the repository, any other number the "
                     "security-info store");
    pvr->add_option("STORE", options->store,
                    "0 for the repository, another number for the security-info store")
        ->required();
    auto* suite =
        pvr->add_flag("--suite", options->suite, "The suite's own store folder, not the component's");
    pvr->add_flag("--create", options->create,
                  "Fall back to the suite's folder, made and registered, when the component's is not usable")
        ->excludes(suite);
    pvr->callback([options] { runPvrStore(options->store, options->suite, options->create); });

    CLI::App* grant = app.add_subcommand("grant-users", "Give the Users group full control of a folder");
    grant->add_option("PATH", options->path, "The folder, a Windows path such as C:\\Recordings")->required();
    grant->callback([options] { runGrantUsers(options->path); });
}

} // namespace Halden::Qm::Standard::Cli
