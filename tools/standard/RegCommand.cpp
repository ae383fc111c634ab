/*
 * Registers the `standard reg` subcommands get, set, keys and values with CLI11. Each subcommand
 * binds its options into its own RegArguments, held by a shared_ptr that the subcommand's callback
 * also captures, so the parsed values outlive this function and are read when CLI11 runs the
 * callback. The callbacks hand the filled arguments to RunGet, RunSet or RunList. The order in
 * which positionals are added fixes which word fills which field.
 */
#include <memory>

#include "Commands.h"
#include "RegOperations.h"

namespace Halden::Qm::Standard::Cli {

namespace {

// Adds the ROOT and KEY positionals that all four subcommands share. They are added before NAME,
// TYPE and VALUE, so they always take the first two positional words.
void addLocation(CLI::App* command, const std::shared_ptr<RegArguments>& args) {
    command->add_option("ROOT", args->root, "HKLM, HKCU, HKCR or HKU (or HKEY_LOCAL_MACHINE, ...)")
        ->required();
    command->add_option("KEY", args->key, "Key path below the root, backslash-separated")->required();
}

} // namespace

void AddRegCommand(CLI::App& app) {
    CLI::App* reg = app.add_subcommand(
        "reg", "Read and write registry values as the library does (machine keys through the registry writer "
               "when the process has no rights)");
    // Exactly one of get, set, keys or values must follow, so `standard reg` alone is a usage
    // error.
    reg->require_subcommand(1);

    // Each subcommand has its own arguments object, so a flag given to one never shows up in
    // another's run.
    auto getArgs = std::make_shared<RegArguments>();
    CLI::App* get = reg->add_subcommand(
        "get", "Print a value (exit status 1 when it is absent, or of another type than --type)");
    get->add_flag("--shadow", getArgs->shadow,
                  "Read as the limited-user key: a limited user's own value wins when newer");
    get->add_option("--type", getArgs->type,
                    "Read as sz (text, the default: any value as text), dword, multi_sz "
                    "(one string a line) or binary (hexadecimal)");
    addLocation(get, getArgs);
    get->add_option("NAME", getArgs->name, "Value name (\"\" for the default value)")->required();
    get->callback([getArgs] { RunGet(*getArgs); });

    auto setArgs = std::make_shared<RegArguments>();
    CLI::App* set = reg->add_subcommand(
        "set", "Write a value, making the key when missing (exit status 1 when the write was skipped, "
               "refused or failed, with the reason)");
    set->add_flag("--shadow", setArgs->shadow,
                  "Write as the limited-user key: a limited user writes his own shadow of a machine value");
    addLocation(set, setArgs);
    set->add_option("NAME", setArgs->name, "Value name (\"\" for the default value)")->required();
    set->add_option("TYPE", setArgs->type, "sz, dword, multi_sz or binary")->required();
    // VALUE is a vector, so it takes every remaining word; RunSet then requires exactly one word
    // for sz and dword.
    set->add_option("VALUE", setArgs->values,
                    "The value: one text (sz), one number, plain decimal digits or 0x and hexadecimal "
                    "digits (dword), the strings (multi_sz), hexadecimal digits (binary)");
    set->callback([setArgs] { RunSet(*setArgs); });

    auto keysArgs = std::make_shared<RegArguments>();
    CLI::App* keys =
        reg->add_subcommand("keys", "List the sub-keys of a key (exit status 1 when the key does not exist)");
    addLocation(keys, keysArgs);
    // true asks RunList for the sub-key names, while the values subcommand passes false to get the
    // value names.
    keys->callback([keysArgs] { RunList(*keysArgs, true); });

    auto valuesArgs = std::make_shared<RegArguments>();
    CLI::App* values = reg->add_subcommand(
        "values", "List the value names of a key (exit status 1 when the key does not exist)");
    addLocation(values, valuesArgs);
    values->callback([valuesArgs] { RunList(*valuesArgs, false); });
}

} // namespace Halden::Qm::Standard::Cli
