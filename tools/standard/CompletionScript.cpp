/*
 * Turns a parsed CLI11 command description into a bash completion script. collect walks the
 * command tree depth first into a map keyed by command path. For each path it records the visible
 * subcommands, the option spellings, which options take a value, and the positional names.
 * BashCompletionScript writes that map out as four bash associative arrays. It then adds each
 * fixed choice under the key choiceKey gives and appends the _standard function, which reads those
 * arrays at completion time. A word that cannot sit inside single quotes, or a choice that names
 * an unknown command or argument, raises std::logic_error while the script is still being built.
 */
#include "CompletionScript.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace Halden::Qm::Standard::Cli {

namespace {

// What the script knows of one command, by its path ("standard reg get").
struct CommandWords {
    std::vector<std::string> commands;
    std::vector<std::string> options;
    std::vector<std::string> valued; // options that take the next word
    std::vector<std::string> positionals;
};

// CLI11 gives hidden commands and options an empty group, so those are left out of completion.
bool shown(const std::string& group) { return !group.empty(); }

// Words go into single quotes; one that could break them out, or split, is a
// fault of the command's description.
std::string quoted(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        // For example, a word holding a backslash or a space throws, and so does an empty word,
        // which would vanish when bash splits the list.
        if (word.empty() || word.find_first_of("' \t\n\\\"$`") != std::string::npos) {
            throw std::logic_error("the completion cannot offer the word '" + word + "'");
        }
        text += (text.empty() ? "" : " ") + word;
    }
    return "'" + text + "'";
}

void collect(const CLI::App& app, const std::string& path, std::map<std::string, CommandWords>& all) {
    // operator[] makes an entry even for a command with no words of its own, so choiceKey can find
    // every visible command path.
    CommandWords& words = all[path];
    for (const CLI::App* command : app.get_subcommands({})) {
        if (shown(command->get_group())) {
            words.commands.push_back(command->get_name());
        }
    }
    for (const CLI::Option* option : app.get_options()) {
        if (!shown(option->get_group())) {
            continue;
        }
        // Positionals are kept in the order CLI11 lists them, and that order gives the #N of
        // choiceKey.
        if (!option->nonpositional()) {
            words.positionals.push_back(option->get_name(true));
            continue;
        }
        std::vector<std::string> names;
        for (const auto& name : option->get_snames()) {
            names.push_back("-" + name);
        }
        for (const auto& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const auto& name : names) {
            words.options.push_back(name);
            // Flags such as --json expect no value, so they are not marked valued and the bash
            // loop does not skip the word after them.
            if (option->get_expected_max() > 0) {
                words.valued.push_back(name);
            }
        }
    }
    // Children are walked only after this command's own entry is filled; each one's path extends
    // the parent's by a space and its name.
    for (const CLI::App* command : app.get_subcommands({})) {
        if (shown(command->get_group())) {
            collect(*command, path + " " + command->get_name(), all);
        }
    }
}

// The key of a choice in the script: "PATH --option", or "PATH #N" for the
// Nth positional argument.
std::string choiceKey(const std::map<std::string, CommandWords>& all, const std::string& program,
                      const CompletionChoice& choice) {
    // An empty command means the program itself. For example, "reg get" becomes "standard reg get"
    // when the program is named standard.
    const std::string path = program + (choice.command.empty() ? "" : " " + choice.command);
    const auto found = all.find(path);
    if (found == all.end()) {
        throw std::logic_error("the completion names a command '" + path + "' that does not exist");
    }
    const CommandWords& words = found->second;
    // Only valued options are searched, so a choice on a flag finds no key and throws below.
    for (const auto& name : words.valued) {
        if (name == choice.argument) {
            return path + " " + name;
        }
    }
    // For example, ROOT as the first positional of "standard reg get" gives the key "standard reg
    // get #1".
    for (std::size_t i = 0; i < words.positionals.size(); ++i) {
        if (words.positionals[i] == choice.argument) {
            return path + " #" + std::to_string(i + 1);
        }
    }
    throw std::logic_error("the completion names an argument " + choice.argument + " that '" + path +
                           "' does not take");
}

// At completion time the function walks the words before the cursor. The word after a valued
// option is skipped, unless the option is written with =. A word that names a subcommand extends
// the path only while no positional has been seen; any other word counts as a positional. The
// reply then comes from that option's choices, from the path's options when the word starts with
// -, or from the next positional's choices, with subcommands added while no positional has been
// seen.
constexpr const char* kCompleter = R"bash(
# Completes the word under the cursor: the command path is followed through
# the words before it, skipping options and their values.
_standard() {
    local cur=${COMP_WORDS[COMP_CWORD]} path=standard word option="" position=0 i words
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $option ]]; then
            option=""
            continue
        fi
        if [[ $word == -* ]]; then
            [[ $word != *=* && -n ${_standard_valued["$path $word"]-} ]] && option=$word
            continue
        fi
        if ((position == 0)) && [[ " ${_standard_commands[$path]-} " == *" $word "* ]]; then
            path="$path $word"
            continue
        fi
        position=$((position + 1))
    done
    if [[ -n $option ]]; then
        words=${_standard_choices["$path $option"]-}
    elif [[ $cur == -* ]]; then
        words=${_standard_options[$path]-}
    else
        words=${_standard_choices["$path #$((position + 1))"]-}
        ((position == 0)) && words="${_standard_commands[$path]-} $words"
    fi
    local IFS=$' \t\n'
    # shellcheck disable=SC2207 # the words are fixed names without spaces
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -F _standard standard
)bash";

} // namespace

std::string BashCompletionScript(const CLI::App& app, const std::vector<CompletionChoice>& choices) {
    const std::string program = app.get_name();
    std::map<std::string, CommandWords> all;
    collect(app, program, all);

    // The script is built in memory, so a logic_error thrown while it is made leaves no partial
    // script on standard output.
    std::ostringstream script;
    script << "# bash completion for " << program << ", made by '" << program << " completion bash'.\n"
           << "# Global: bash-completion loads this file inside a function.\n"
           << "declare -gA _standard_commands=() _standard_options=() _standard_valued=() "
              "_standard_choices=()\n";
    for (const auto& [path, words] : all) {
        if (!words.commands.empty()) {
            script << "_standard_commands['" << path << "']=" << quoted(words.commands) << "\n";
        }
        if (!words.options.empty()) {
            script << "_standard_options['" << path << "']=" << quoted(words.options) << "\n";
        }
        for (const auto& name : words.valued) {
            script << "_standard_valued['" << path << " " << name << "']=1\n";
        }
    }
    // Choices go after all command entries; a choice whose command or argument is missing throws
    // here.
    for (const auto& choice : choices) {
        script << "_standard_choices['" << choiceKey(all, program, choice) << "']=" << quoted(choice.words)
               << "\n";
    }
    script << kCompleter;
    return script.str();
}

} // namespace Halden::Qm::Standard::Cli
