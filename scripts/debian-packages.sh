#!/usr/bin/env bash
# The Debian packages, for real: built with dpkg-buildpackage from a copy of
# the committed tree, checked by lintian, installed with apt-get, used as a user would
# (the outside client against /usr with CMake and with pkg-config, the command,
# the manual pages, the bash completion, one machine-wide prefix shared by root
# and uid 65534, the writer service run as its unit runs it), the units checked
# by systemd-analyze, then purged, leaving nothing in /usr or /etc.
# Usage (as root): debian-packages.sh OUT_DIR
# With STANDARD_DEB_REUSE=1 the packages already built in OUT_DIR are checked
# and used again instead of being built anew.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
packages=(libstandard0 libstandard-dev standard standard-regwriter)
prefix=/var/lib/halden-standard
units=/lib/systemd/system
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
key='Software\Halden Corporation\Lumen\PackageTest'
service_pid=""
# Left in the prefix by this script's install, gone with its purge.
marker=$prefix/.installed-by-package-test

say() { echo "-- $*"; }
fail() {
    echo "== Debian packages: $*" >&2
    exit 1
}

# Installed or left as configuration by an earlier, interrupted run.
ours_present() {
    dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null |
        awk '$2 ~ /^[a-z][ifhUWt]/ { print $1 }' || true
}

purge_ours() {
    local present
    present=$(ours_present)
    if [[ -n $present ]]; then
        # shellcheck disable=SC2086 # package names are words
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $present >/dev/null
    fi
}

stop_service() {
    if [[ -n $service_pid ]]; then
        kill -TERM "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
        service_pid=""
    fi
}

# Whatever fails, the service started here stops and the packages go.
cleanup() {
    stop_service
    purge_ours || true
}

# A purge of libstandard0 removes the machine-wide prefix with every hive in
# it, so this script only ever purges what it installed itself: before its
# install it leaves a marker in the prefix (which the purge removes with it).
# Packages or a prefix without the marker belong to a real installation.
refuse_real_installation() {
    local present
    present=$(ours_present)
    [[ -z $present && ! -e $prefix ]] && return 0
    [[ -f $marker && ! -L $marker && $(stat -c %u "$marker") == 0 ]] && return 0
    echo "== Debian packages: not run, this machine has a real installation:" >&2
    [[ -n $present ]] && echo "   installed: $(echo "$present" | tr '\n' ' ')" >&2
    [[ -e $prefix ]] && echo "   $prefix (its hives and log), which purging libstandard0 deletes" >&2
    echo "   This pass installs and purges the packages; it leaves a real installation alone." >&2
    echo "   Run it on a machine without them, or save $prefix and purge them first" >&2
    echo "   (apt-get purge ${packages[*]})." >&2
    exit 1
}

# What /usr and /etc hold, by name, to compare after the purge.
snapshot() {
    find /usr /etc -xdev -path /usr/local -prune -o -print 2>/dev/null | sort
}

# as_nobody COMMAND...: runs a command as uid 65534, without a home, with a
# plain environment (no STANDARD_PREFIX).
as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -i PATH=/usr/bin:/bin HOME=/nonexistent LANG=C.UTF-8 "$@"
}

# as_user COMMAND...: uid 65534 as a member of the users group (the built-in
# Users group the suite's folders are opened to).
as_user() {
    setpriv --reuid=65534 --regid=65534 --groups="$(getent group users | cut -d: -f3)" \
        env -i PATH=/usr/bin:/bin HOME=/nonexistent LANG=C.UTF-8 "$@"
}

# as_root COMMAND...: root with the same plain environment.
as_root() {
    env -i PATH=/usr/bin:/usr/sbin:/bin:/sbin HOME=/root LANG=C.UTF-8 "$@"
}

mode_of() { stat -c '%a %U' "$1"; }

# Builds the packages into OUT_DIR from a copy of the committed tree (HEAD) in
# OUT_DIR/src, as a release is built from a commit: debian/ build output and
# obj-* folders never land in the tree, and work not yet committed stays out.
build_packages() {
    say "building the packages from a copy of the committed tree"
    local src=$out/src
    mkdir -p "$src"
    if git -C "$root" rev-parse --verify -q HEAD >/dev/null; then
        git -C "$root" archive --format=tar HEAD | tar -xf - -C "$src"
    else
        (cd "$root" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -xf - -C "$src"
    fi
    if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
        >"$out/build.log" 2>&1; then
        tail -n 60 "$out/build.log" >&2
        fail "dpkg-buildpackage failed; its log is $out/build.log"
    fi
}

refuse_real_installation
trap cleanup EXIT
purge_ours
mkdir -p "$out"
before=$out/before.txt
reuse=${STANDARD_DEB_REUSE:-0}
if [[ $reuse == 1 ]] && compgen -G "$out/*.changes" >/dev/null; then
    say "using the packages built before in $out"
    rm -rf "$out/client-cmake" "$out/client-pc"
else
    reuse=0
    rm -rf "${out:?}"/*
fi
snapshot >"$before"

if [[ $reuse == 0 ]]; then
    build_packages
fi
debs=()
for package in "${packages[@]}"; do
    deb=$(find "$out" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
    [[ -n $deb ]] || fail "no package $package was built"
    debs+=("$deb")
done
changes=$(find "$out" -maxdepth 1 -name '*.changes' | head -n 1)

say "lintian"
lintian --fail-on error,warning --display-info "$changes" || fail "lintian reports errors or warnings"

say "installing ${packages[*]}"
install -d -o root -g root -m 0755 "$prefix"
install -o root -g root -m 0644 /dev/null "$marker"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
for package in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$package" | grep -q '^ii' || fail "$package is not installed"
done

say "the machine-wide prefix the package made"
[[ $(mode_of "$prefix") == "755 root" ]] || fail "$prefix is $(mode_of "$prefix"), not 755 root"
[[ $(mode_of "$prefix/registry") == "755 root" ]] || fail "$prefix/registry is $(mode_of "$prefix/registry")"
[[ $(mode_of "$prefix/registry/users") == "1777 root" ]] ||
    fail "$prefix/registry/users is $(mode_of "$prefix/registry/users"), not 1777 root"
[[ $(mode_of "$prefix/objects") == "755 root" ]] || fail "$prefix/objects is $(mode_of "$prefix/objects")"
[[ $(mode_of "$prefix/objects/locks") == "644 root" ]] ||
    fail "$prefix/objects/locks is $(mode_of "$prefix/objects/locks"), not 644 root"
[[ $(mode_of "$prefix/objects/marks") == "666 root" ]] ||
    fail "$prefix/objects/marks is $(mode_of "$prefix/objects/marks"), not 666 root"

say "the writer's units"
systemd-analyze verify "$units/standard-regwriter.socket" "$units/standard-regwriter.service" ||
    fail "systemd-analyze verify found faults in the units"
exposure=$(systemd-analyze security --offline=true "$units/standard-regwriter.service" |
    sed -n 's/.*Overall exposure level for standard-regwriter.service: \([0-9.]*\).*/\1/p')
echo "standard-regwriter.service exposure: ${exposure:-?}"
if [[ -z $exposure ]] || ! awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'; then
    fail "the service's exposure ${exposure:-?} is above 2.0"
fi
[[ -L /etc/systemd/system/sockets.target.wants/standard-regwriter.socket ]] ||
    fail "the socket is not enabled"

say "the command from /usr/bin"
[[ $(command -v standard) == /usr/bin/standard ]] || fail "standard is $(command -v standard), not /usr/bin/standard"
version=$(as_root /usr/bin/standard --version)
echo "$version"
[[ $version == "standard $(dpkg-query -W -f='${Version}' standard)" ]] ||
    fail "standard --version says '$version'"
as_root /usr/bin/standard trouble 0 401 | grep -q . || fail "standard trouble printed nothing"

say "the outside client against /usr, with CMake and with pkg-config"
cmake -S "$root/examples/client" -B "$out/client-cmake" -G Ninja -DCMAKE_PREFIX_PATH=/usr >/dev/null
grep -q "^Standard_DIR:PATH=/usr/lib/$multiarch/cmake/Standard$" "$out/client-cmake/CMakeCache.txt" ||
    fail "CMake did not find the package below /usr: $(grep '^Standard_DIR' "$out/client-cmake/CMakeCache.txt")"
cmake --build "$out/client-cmake" >/dev/null
pc_dir=$(PKG_CONFIG_LIBDIR="/usr/lib/$multiarch/pkgconfig:/usr/share/pkgconfig" pkg-config --variable=pcfiledir standard)
[[ $pc_dir == "/usr/lib/$multiarch/pkgconfig" ]] || fail "pkg-config found standard.pc in $pc_dir"
mkdir -p "$out/client-pc"
# shellcheck disable=SC2046 # the flags are words
c++ -o "$out/client-pc/client" "$root/examples/client/main.cpp" \
    $(PKG_CONFIG_LIBDIR="/usr/lib/$multiarch/pkgconfig" pkg-config --cflags --libs standard)
for client in "$out/client-cmake/client" "$out/client-pc/client"; do
    # /lib is /usr/lib on a merged-/usr system; either name is the package's file.
    used=$(ldd "$client" | sed -n 's/^\s*libStandard\.so\.0 => \(\S*\) .*/\1/p')
    [[ -n $used && $(realpath "$used") == $(realpath "/usr/lib/$multiarch/libStandard.so.0") ]] ||
        fail "$client does not use the installed library but ${used:-none}"
    as_root "$client" || fail "$client failed"
done

say "the manual pages and the bash completion"
for page in standard.1 standard-regwriter.8 machine.toml.5; do
    section=${page##*.}
    name=${page%.*}
    [[ $(man -w "$section" "$name") == /usr/share/man/man$section/$page.gz ]] || fail "man cannot find $page"
done
MANWIDTH=80 man 1 standard 2>/dev/null | grep -q STANDARD_PREFIX || fail "standard(1) does not name STANDARD_PREFIX"
MANWIDTH=80 man 1 standard 2>/dev/null | grep -q "$prefix" || fail "standard(1) does not name $prefix"
completion=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion standard || exit 1
    COMP_WORDS=(standard reg get --type "")
    COMP_CWORD=4
    _standard
    echo "${COMPREPLY[*]}"')
[[ " $completion " == *" multi_sz "* ]] || fail "bash-completion did not complete 'standard reg get --type': '$completion'"

say "one machine: root and uid 65534 share the prefix without STANDARD_PREFIX"
say "one machine: root's log and lock, then a limited user's record"
as_root standard log record "recorded by root" >/dev/null || fail "root's record failed"
as_user standard log record "recorded by uid 65534" >/dev/null || fail "uid 65534's record failed"
as_root standard log show | grep -q "recorded by uid 65534" || fail "root does not see uid 65534's record"

as_root standard reg set HKLM "$key" FromRoot sz "written by root"
[[ $(mode_of "$prefix/registry/machine.db") == "600 root" ]] || fail "the machine hive is $(mode_of "$prefix/registry/machine.db")"
[[ $(mode_of "$prefix/registry/machine.db-snapshot") == "644 root" ]] ||
    fail "the machine hive's copy for other users is $(mode_of "$prefix/registry/machine.db-snapshot")"
[[ $(as_nobody standard reg get HKLM "$key" FromRoot) == "written by root" ]] ||
    fail "uid 65534 does not read root's machine value"
as_nobody standard reg set HKCU 'Software\Halden Corporation\Lumen' Theme sz dark
[[ $(as_nobody standard reg get HKCU 'Software\Halden Corporation\Lumen' Theme) == dark ]] ||
    fail "uid 65534 does not read its own value"
[[ $(stat -c '%a %u' "$prefix/registry/users/65534") == "700 65534" ]] ||
    fail "uid 65534's folder is $(stat -c '%a %u' "$prefix/registry/users/65534")"
if as_root standard reg get HKCU 'Software\Halden Corporation\Lumen' Theme >/dev/null 2>&1; then
    fail "root reads uid 65534's HKCU value as its own"
fi

say "the writer service as its units run it (PID 1 is $(ps -p 1 -o comm=), so without systemd)"
exec_start=$(sed -n 's/^ExecStart=//p' "$units/standard-regwriter.service")
listen=$(sed -n 's/^ListenStream=//p' "$units/standard-regwriter.socket")
[[ -n $exec_start && $listen == "$prefix/regwriter.sock" ]] || fail "the units do not name the prefix's socket"
# The socket as systemd makes it (passed in LISTEN_FDS), the service as root
# without capabilities or new privileges, umask 0022.
(
    # shellcheck disable=SC2086 # ExecStart is a command line of plain words
    exec systemd-socket-activate -l "$listen" \
        sh -c 'umask 0022; exec "$@"' sh \
        setpriv --no-new-privs --bounding-set=-all --inh-caps=-all $exec_start
) >"$out/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
    [[ -S $listen ]] && break
    sleep 0.1
done
[[ -S $listen ]] || fail "nothing listens at $listen"
# systemd-socket-activate leaves the mode to the umask; systemd sets the
# unit's SocketMode= (in a folder only root may write, so nobody swaps it).
socket_mode=$(sed -n 's/^SocketMode=//p' "$units/standard-regwriter.socket")
[[ $socket_mode == 0666 ]] || fail "the socket unit's mode is '$socket_mode', not 0666"
chmod "$socket_mode" "$listen"
as_nobody standard reg set HKLM "$key" FromNobody sz "through the service" ||
    fail "uid 65534's write through the service failed (service log: $(cat "$out/service.log"))"
[[ $(as_root standard reg get HKLM "$key" FromNobody) == "through the service" ]] ||
    fail "root does not read the value uid 65534 wrote through the service"
if as_nobody standard reg set HKLM 'Software\Elsewhere' Value sz refused 2>"$out/refused.txt"; then
    fail "the service wrote a key outside its allowed set"
fi
grep -q refused "$out/refused.txt" || fail "the refusal was not reported: $(cat "$out/refused.txt")"
grep -q 'uid=65534 .*op=SetLocalMachineValue .*outcome=accepted' "$prefix/regwriter-audit.log" ||
    fail "the audit log has no accepted line of uid 65534"
stop_service

say "purging"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >/dev/null
[[ -z $(ours_present) ]] || fail "still installed: $(ours_present)"
[[ ! -e $prefix ]] || fail "$prefix is left after the purge"
left=$(comm -13 "$before" <(snapshot))
[[ -z $left ]] || fail "left in /usr or /etc after the purge: $left"
echo "Debian packages built, checked, installed, used and purged"
