#!/bin/sh
# Runs one Windows program under 64-bit Wine: the emulator CMake and ctest put
# in front of every cross-built program (gtest discovery, tests, try_run).
#
#   wine-run.sh [--default-prefix DIR] PROGRAM [ARGUMENTS...]
#
# WINEPREFIX from the environment wins and is used as it is when it holds a
# registry already; otherwise the prefix is made on first use (the toolchain
# passes DIR, a folder of the build tree). ctest starts many programs at
# once, so the making is serialised with flock and marked complete only once
# wineboot has finished: a half-made prefix is never used, and a half-made
# DIR left by an interrupted run is removed and made again. A prefix from the
# environment is never removed. WINE_RUN_LOADER names another Wine loader
# (default /usr/lib/wine/wine64, called directly: the wine wrapper looks for
# a 32-bit Wine first).
set -eu

wine=${WINE_RUN_LOADER:-/usr/lib/wine/wine64}
default_prefix=
if [ "${1:-}" = --default-prefix ]; then
  default_prefix=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: wine-run.sh [--default-prefix DIR] PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi

export WINEDEBUG=-all
# No Mono or Gecko download prompts: nothing here needs .NET or a browser.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

ours=no
if [ -z "${WINEPREFIX:-}" ]; then
  if [ -z "$default_prefix" ]; then
    echo "wine-run.sh: set WINEPREFIX or pass --default-prefix" >&2
    exit 2
  fi
  WINEPREFIX=$default_prefix
  ours=yes
fi
export WINEPREFIX

ready=$WINEPREFIX/.wine-run-ready
if [ ! -e "$ready" ] && { [ $ours = yes ] || [ ! -e "$WINEPREFIX/system.reg" ]; }; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -e "$ready" ]; then
      if [ $ours = yes ]; then rm -rf "$WINEPREFIX"; fi
      "$wine" wineboot --init >/dev/null 2>&1
      # wineboot returns before the registry is written out; the server
      # saves it when it ends.
      "${WINE_RUN_SERVER:-/usr/lib/wine/wineserver}" -w
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$wine" "$@"
