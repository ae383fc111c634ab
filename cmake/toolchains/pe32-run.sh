#!/usr/bin/env bash
# Runs one 32-bit Windows (PE32) program: the emulator CMake and ctest put in
# front of every program of the i686 build (gtest discovery, tests, try_run).
#
#   pe32-run.sh [--default-prefix DIR] PROGRAM [ARGUMENTS...]
#
# Where this machine runs 32-bit programs, 32-bit Wine runs it here, through
# wine-run.sh (WINE_RUN_LOADER defaults to /usr/lib/wine/wine). Elsewhere a
# virtual machine with a 32-bit Wine runs it (scripts/pe32-guest.sh): the
# guest is built and booted on first use in STANDARD_PE32_GUEST (default: a
# pe32-guest folder beside DIR, that is in the build tree), stays up for the
# programs after it, and ends itself when idle. The program runs in the same
# folder with the same environment and arguments; its output and exit status
# are its own. Each prefix (WINEPREFIX, else DIR) has a Wine prefix of its own
# in the guest, made on its first program of the guest's boot.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
default_prefix=
args=("$@")
if [[ ${1:-} == --default-prefix ]]; then
    default_prefix=$2
    shift 2
fi
if (($# == 0)); then
    echo "usage: pe32-run.sh [--default-prefix DIR] PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi

# shellcheck source-path=SCRIPTDIR
source "$root/scripts/common.sh"
if standard_runs_32bit; then
    WINE_RUN_LOADER=${WINE_RUN_LOADER:-/usr/lib/wine/wine} exec "$here/wine-run.sh" "${args[@]}"
fi

prefix=${WINEPREFIX:-$default_prefix}
if [[ -z $prefix ]]; then
    echo "pe32-run.sh: set WINEPREFIX or pass --default-prefix" >&2
    exit 2
fi
guest=${STANDARD_PE32_GUEST:-$(dirname "$prefix")/pe32-guest}
# Starting is quick once the guest is up (a lock and a process check).
"$root/scripts/pe32-guest.sh" start "$guest" >&2
exec python3 "$root/scripts/pe32-guest/client.py" --run "$guest/run" --prefix "$prefix" "$@"
