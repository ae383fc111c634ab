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
