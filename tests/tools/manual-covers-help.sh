#!/usr/bin/env bash
# The manual page names every command of `standard --help`, recursively, each
# with an entry that begins with the command and lists all its options and
# arguments, so a new command or option cannot be added without its text.
# Usage: manual-covers-help.sh STANDARD_PROGRAM MANUAL_PAGE
set -euo pipefail
program=$1
page=$2

# The page as text: roff font changes and zero-width marks removed.
text=$(sed -e 's/\\f[BIRP]//g; s/\\&//g; s/\\\\/\\/g' "$page")
missing=0

# section HELP NAME: the first words of the lines of one section of a help text.
section() {
    awk -v name="$2:" '
        $0 == name { inside = 1; next }
        /^[A-Za-z].*:$/ || /^[^ ]/ { inside = 0 }
        inside && /^  [^ ]/ { print $1 }' <<<"$1"
}

# entry PATH: the page's entry line for a command.
entry() {
    grep -E "^$1( |$)" <<<"$text" | head -n 1 || true
}

check() {
    local path=$1 help line word
    # shellcheck disable=SC2086 # the command path is words
    help=$("$program" $path --help)
    if [[ -n $path ]]; then
        line=$(entry "$path")
        if [[ -z $line ]]; then
            echo "the page has no entry for 'standard $path'" >&2
            missing=$((missing + 1))
        else
            for word in $(section "$help" Options | tr ',' '\n' | grep -E '^-' | grep -vxE -- '-h|--help'); do
                if [[ " $line " != *[\ \[\|]"$word"[\ \]]* ]]; then
                    echo "the entry of 'standard $path' lacks the option $word: $line" >&2
                    missing=$((missing + 1))
                fi
            done
            for word in $(section "$help" Positionals); do
                if [[ " $line " != *[\ \[]"$word"[\ \]\.]* ]]; then
                    echo "the entry of 'standard $path' lacks the argument $word: $line" >&2
                    missing=$((missing + 1))
                fi
            done
        fi
    else
        for word in $(section "$help" Options | tr ',' '\n' | grep -E '^-'); do
            if ! grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$text"; then
                echo "the page lacks the program's option $word" >&2
                missing=$((missing + 1))
            fi
        done
    fi
    for word in $(section "$help" Subcommands); do
        check "${path:+$path }$word"
    done
}

check ""
if ! grep -q '^EXIT STATUS' <<<"$(sed -e 's/^\.SH //; s/"//g' "$page")"; then
    echo "the page has no EXIT STATUS section" >&2
    missing=$((missing + 1))
fi
if ((missing != 0)); then
    echo "$missing commands, options or arguments of 'standard --help' are missing from $page" >&2
    exit 1
fi
echo "every command and option of 'standard --help' is in $page"
