#!/usr/bin/env bash
# Loads the bash completion that `standard completion bash` prints and
# completes words as bash would on Tab: commands, sub-commands, options and
# the fixed choices of arguments.
# Usage: completion.sh STANDARD_PROGRAM
set -euo pipefail
program=$1

script=$("$program" completion bash)
bash -n <<<"$script"
# shellcheck disable=SC1090 # the script under test
source <(printf '%s\n' "$script")
[[ $(complete -p standard) == *"-F _standard"* ]] || {
    echo "the script does not register a completion for standard" >&2
    exit 1
}

failures=0
# expect LINE WANTED [UNWANTED]: completes the last word of LINE (a trailing
# space starts a new, empty word) and checks that every word of WANTED is
# offered and no word of UNWANTED.
expect() {
    local line=$1 wanted=$2 unwanted=${3-} word offered
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _standard || true # no match is a failing compgen
    offered=" ${COMPREPLY[*]} "
    for word in $wanted; do
        if [[ $offered != *" $word "* ]]; then
            echo "'$line' does not offer $word: offered$offered" >&2
            failures=$((failures + 1))
        fi
    done
    for word in $unwanted; do
        if [[ $offered == *" $word "* ]]; then
            echo "'$line' offers $word: offered$offered" >&2
            failures=$((failures + 1))
        fi
    done
}

expect "standard " "trouble reg machine say station config drives folder folders log completion" "get HKLM"
expect "standard re" "reg" "trouble"
expect "standard -" "--help --version"
expect "standard reg " "get set keys values" "reg"
expect "standard reg get -" "--shadow --type --help" "--json"
expect "standard reg get --type " "sz dword multi_sz binary" "HKLM"
expect "standard reg get --type dword " "HKLM HKCU HKCR HKU HKEY_LOCAL_MACHINE" "sz"
expect "standard reg get HKLM " "" "HKLM sz"
expect "standard reg set --shadow HKCU Key Name " "sz dword multi_sz binary" "HKLM"
expect "standard reg keys HKEY_C" "HKEY_CURRENT_USER HKEY_CLASSES_ROOT" "HKEY_USERS"
expect "standard folder " "recording thumbnail temporary-recording common-app-data srtk-sis" "HKLM"
expect "standard folder --create sa" "sample" "recording"
expect "standard say GetDate" "GetDateExpression GetDateHourExpression" "GetTimeExpression"
expect "standard say GetDateExpression " "" "GetDateExpression"
expect "standard log " "show record" ""
expect "standard log record --max " "" "show record --name"
expect "standard log record --max 5 --" "--name --max" ""
expect "standard channel-data " "folder names" "recording"
expect "standard station compose " "" "compose parse"
expect "standard completion " "bash" ""

if ((failures != 0)); then
    echo "$failures completions were wrong" >&2
    exit 1
fi
echo "the bash completion offers every word checked"
