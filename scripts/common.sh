# shellcheck shell=bash
# Shared steps of the set-up scripts: install what is missing, configure, build.
# Sourced, not run.

STANDARD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The build tree; the sanitizer build goes beside it, with "-asan" appended.
STANDARD_BUILD_DIR=${STANDARD_BUILD_DIR:-$STANDARD_ROOT/build}

# Installs the Debian packages of scripts/packages.txt that are not installed yet.
standard_install_packages() {
    local missing=() package
    while read -r package; do
        [[ -z "$package" || "$package" == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done <"$STANDARD_ROOT/scripts/packages.txt"
    ((${#missing[@]} == 0)) && return 0
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# standard_build BUILD_DIR [CMAKE_ARGS...]: configures and builds the project.
standard_build() {
    local dir=$1
    shift
    cmake -S "$STANDARD_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j "$(nproc)"
}

# Google Benchmark's sources for the Windows benchmarks, unpacked into DIR
# once. Debian ships no MinGW build of it, so its source package (the
# version the Linux build links) comes from the distribution's archive, as
# the binary packages do; a deb-src entry is added where there is none.
standard_benchmark_source() {
    local dir=$1 sudo="" version work
    [[ -f $dir/CMakeLists.txt ]] && return 0
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    if ! apt-cache showsrc benchmark 2>/dev/null | grep -q '^Package: benchmark'; then
        local codename
        # shellcheck disable=SC1091 # the system's own file
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
            "$codename" /usr/share/keyrings/debian-archive-keyring.gpg |
            $sudo tee /etc/apt/sources.list.d/standard-deb-src.sources >/dev/null
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    fi
    version=$(dpkg-query -W -f='${source:Version}' libbenchmark-dev 2>/dev/null || true)
    work=$(mktemp -d)
    (cd "$work" && apt-get source --download-only -qq "benchmark${version:+=$version}")
    mkdir -p "$dir"
    tar -xf "$work"/benchmark_*.orig.tar.* --strip-components=1 -C "$dir"
    rm -rf "$work"
}

# Whether this machine runs 32-bit x86 programs: a 93-byte i386 ELF program
# that only exits 0 is tried (some virtual machines answer "Exec format
# error" even where the kernel has the 32-bit interface).
standard_runs_32bit() {
    local probe status=0
    probe=$(mktemp)
    printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000' >"$probe"
    # type 2, machine 3 (i386), version 1, entry 0x08048054, program headers at 52
    printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000' >>"$probe"
    printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000' >>"$probe"
    # one loadable segment: the whole file at 0x08048000, read and execute
    printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010' >>"$probe"
    printf '\135\000\000\000\135\000\000\000\005\000\000\000\000\020\000\000' >>"$probe"
    # mov eax, 1; xor ebx, ebx; int 0x80 (exit 0)
    printf '\270\001\000\000\000\061\333\315\200' >>"$probe"
    chmod +x "$probe"
    "$probe" 2>/dev/null || status=$?
    rm -f "$probe"
    return "$status"
}

# The Windows builds' tools: MinGW-w64 (the cross compilers and widl) and
# 64-bit Wine, called directly; 32-bit Wine too where 32-bit programs run.
standard_install_windows_packages() {
    local packages=(mingw-w64 mingw-w64-tools wine64 python3) missing=() package
    if standard_runs_32bit; then
        packages+=(wine32:i386)
    fi
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    ((${#missing[@]} == 0)) && return 0
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
