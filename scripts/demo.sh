#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and shows the standard command at work
# on a demonstration prefix of its own (never the user's real one).
set -euo pipefail
source "$(dirname "$0")/common.sh"

standard_install_packages
standard_build "$STANDARD_ROOT/build" -DSTANDARD_BUILD_BENCHMARKS=OFF

standard=$STANDARD_ROOT/build/bin/standard
export STANDARD_PREFIX=$STANDARD_ROOT/build/demo-prefix
rm -rf "$STANDARD_PREFIX"
export LC_ALL= LC_MESSAGES= LANG=C.UTF-8

show() {
    echo
    echo "\$ $*"
    "$@"
}

show "$standard" --version
show "$standard" trouble 3 2003
show "$standard" trouble 5 225 --json
show "$standard" trouble 8 2000 17 -3
show env LANG=ja_JP.UTF-8 "$standard" trouble 0 104
