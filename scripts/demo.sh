#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and shows the standard command at work
# on a demonstration prefix of its own (never the user's real one).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/common.sh"

standard_install_packages
standard_build "$STANDARD_BUILD_DIR" -DSTANDARD_BUILD_BENCHMARKS=OFF

standard=$STANDARD_BUILD_DIR/bin/standard
export STANDARD_PREFIX=$STANDARD_BUILD_DIR/demo-prefix
rm -rf "$STANDARD_PREFIX"
export LC_ALL='' LC_MESSAGES='' LANG=C.UTF-8

show() {
    echo
    echo "$ ${*@Q}"
    "$@"
}

show "$standard" --version
show "$standard" trouble 3 2003
show "$standard" trouble 5 225 --json
show "$standard" trouble 8 2000 17 -3
show env LANG=ja_JP.UTF-8 "$standard" trouble 0 104

# Machine facts, and machine-wide settings written directly (this process owns
# the demonstration machine hive, so its token counts as elevated).
config='Software\Halden Corporation\Lumen Entertainment\1.0\System\StandardConfiguration'
show "$standard" reg set HKLM "$config" USE_MONITOR dword 1
show "$standard" reg get HKLM "$config" USE_MONITOR
show "$standard" machine

# A process without an elevated token: its machine-wide writes go through the
# registry writer service, which checks and records every request.
regwriter=$STANDARD_BUILD_DIR/bin/standard-regwriter
"$regwriter" --foreground --prefix "$STANDARD_PREFIX" &
writer=$!
trap 'kill "$writer" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [[ -S "$STANDARD_PREFIX/regwriter.sock" ]] && break
    sleep 0.1
done
printf '[token]\nelevated = false\n[account]\nadministrator = false\n' >"$STANDARD_PREFIX/machine.toml"
show "$standard" reg set HKLM 'Software\Halden Corporation\Demo' Channels multi_sz NHK BS1
show "$standard" reg get HKLM 'Software\Halden Corporation\Demo' Channels
show tail -n 1 "$STANDARD_PREFIX/regwriter-audit.log"

# A limited user's own shadow of a machine value, with its time stamp.
show "$standard" reg set --shadow HKLM 'Software\Halden Corporation\Demo' Install sz "per-user copy"
show "$standard" reg get --shadow HKLM 'Software\Halden Corporation\Demo' Install
show "$standard" reg values HKCU 'Software\Halden Corporation\Demo'
show "$standard" machine --json

# Display texts and configuration.
show "$standard" say GetByteSizeExpression 1048576
show "$standard" say GetDateExpression 2006 4 1 true 6 false
show env LANG=ja_JP.UTF-8 "$standard" say GetDateExpression 2006 4 1 true 6 false
show "$standard" say GetChannelExpression 'BS 1' 2 101
show "$standard" station compose NHK 011 'News, at seven'
show "$standard" config feature USE_MONITOR
show "$standard" config language
show env LANG=ja_JP.UTF-8 "$standard" config country

# Suite folders on a fresh machine.
# An empty prefix of its own, owned by this process (so its token counts as
# elevated); drives pinned: C: an internal NTFS disk nearly full, D: a larger
# internal NTFS disk, F: an internal FAT32 disk. The folder values are seeded
# as an installer writes them; the first folder read moves them (all but the
# sample folder) to the drive with more room, D:.
export STANDARD_PREFIX=$STANDARD_BUILD_DIR/demo-folders-prefix
rm -rf "$STANDARD_PREFIX"
mkdir -p "$STANDARD_PREFIX"/disks/{c,d,f}
cat >"$STANDARD_PREFIX/machine.toml" <<TOML
[drives.c]
path = "$STANDARD_PREFIX/disks/c"
type = "fixed"
bus = "sata"
filesystem = "NTFS"
free_bytes = 4294967296
[drives.d]
path = "$STANDARD_PREFIX/disks/d"
type = "fixed"
bus = "nvme"
filesystem = "NTFS"
free_bytes = 214748364800
[drives.f]
path = "$STANDARD_PREFIX/disks/f"
type = "fixed"
bus = "sata"
filesystem = "FAT32"
TOML
system='Software\Halden Corporation\Lumen Entertainment\1.0\System'
for value in RecordingFolder ThumbnailFolder TemporaryFolder ContentsFolder SRTKRepositoryFolder SRTKSISFolder; do
    "$standard" reg set HKLM "$system" "$value" sz "C:\\Lumen\\$value" >/dev/null
done
"$standard" reg set HKLM "$system" TemporaryRecordingFolder sz 'C:\Lumen\RecordingFolder\Temp' >/dev/null
"$standard" reg set HKLM "$system" SampleFolder sz 'F:\Lumen\Samples' >/dev/null
show "$standard" reg values HKLM "$system" || true
show "$standard" folders || true
show "$standard" folders --create || true
show "$standard" reg get HKLM "$system" FirstBoot || true
show "$standard" folder recording || true
show "$standard" grant-users 'D:\Lumen\RecordingFolder' || true
# A trouble is written to the error-info log in the common application-data folder.
show "$standard" trouble 3 2003 || true
show "$standard" log show || true
