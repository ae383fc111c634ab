#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and passes every test: the suites,
# the installed package used by an outside client (CMake and pkg-config), and
# the suites once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "$0")/common.sh"

standard_install_packages

build=$STANDARD_ROOT/build
standard_build "$build"
(cd "$build" && ctest -j "$(nproc)" --output-on-failure)

echo "== installed package, used from outside the repository"
stage=$build/stage
rm -rf "$stage" "$build/client-cmake" "$build/client-pc"
cmake --install "$build" --prefix "$stage" >/dev/null
cmake -S "$STANDARD_ROOT/examples/client" -B "$build/client-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$build/client-cmake" >/dev/null
mkdir -p "$build/client-pc"
c++ -o "$build/client-pc/client" "$STANDARD_ROOT/examples/client/main.cpp" \
    $(PKG_CONFIG_PATH="$stage/lib/pkgconfig" pkg-config --cflags --libs standard)
for client in "$build/client-cmake/client" "$build/client-pc/client"; do
    STANDARD_PREFIX=$(mktemp -d) LANG=C.UTF-8 "$client"
done
echo "client: 2 passed, 0 failed"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
asan=$STANDARD_ROOT/build-asan
standard_build "$asan" -DSTANDARD_SANITIZE=ON -DSTANDARD_BUILD_BENCHMARKS=OFF
(cd "$asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j "$(nproc)" --output-on-failure)
