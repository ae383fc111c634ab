#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and passes every test: the suites,
# the installed package used by an outside client (CMake and pkg-config), the
# Debian packages built, checked by lintian, installed, used and purged (as
# root), the Windows pass (the i686 product built and checked, the x86_64
# suites and benchmarks under 64-bit Wine), each benchmark program once,
# briefly, the suites once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzzer for
# STANDARD_FUZZ_SECONDS (default 60) from its seed corpus. The last line counts
# what passed and failed; the exit status is non-zero when anything failed.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/common.sh"

passed=0
failed=0
step="setting up"

# Runs on every exit, so the count is the last line even when a build breaks;
# a step that stopped the script counts as one failure.
finish() {
    local status=$?
    trap - EXIT
    if ((status != 0 && failed == 0)); then
        echo "== stopped: $step failed" >&2
        failed=1
    fi
    section "done"
    echo "standard: $passed passed, $failed failed"
    if ((status == 0 && failed != 0)); then
        status=1
    fi
    exit "$status"
}
trap finish EXIT

# section TITLE: a heading with the time since the start, to show where a run's
# time goes.
section() {
    echo "== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"
}

# count COMMAND...: runs one program and counts it as passed or failed.
count() {
    local status=0
    "$@" || status=$?
    if ((status == 0)); then
        passed=$((passed + 1))
    else
        echo "== failed (exit status $status): ${*@Q}" >&2
        failed=$((failed + 1))
    fi
}

# run_suites BUILD_DIR [VARIABLE=VALUE...] [-- CTEST_OPTION...]: runs the
# build's suites with ctest (with STANDARD_CTEST_ARGS when set, e.g. a -R
# selection) and adds ctest's own count of passed and failed tests.
run_suites() {
    local dir=$1 status=0 line skipped
    local -a variables=() options=()
    shift
    while (($# > 0)) && [[ $1 != -- ]]; do
        variables+=("$1")
        shift
    done
    (($# > 0)) && shift
    options=("$@")
    # shellcheck disable=SC2086 # STANDARD_CTEST_ARGS are words
    (cd "$dir" && env "${variables[@]}" ctest -j "$(nproc)" --output-on-failure "${options[@]}" ${STANDARD_CTEST_ARGS:-}) |
        tee "$dir/ctest.log" || status=$?
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest.log" | tail -n 1 || true)
    # ctest counts a skipped test as passed; here it is neither.
    skipped=$(grep -cE '^\s+[0-9]+ - .* \(Skipped\)$' "$dir/ctest.log" || true)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1] - skipped))
        failed=$((failed + BASH_REMATCH[1]))
        if ((status != 0 && BASH_REMATCH[1] == 0)); then
            failed=$((failed + 1))
        fi
    else
        # No count at all (no tests found, ctest broke): the whole run failed.
        echo "== ctest in $dir gave no count (exit status $status)" >&2
        failed=$((failed + 1))
    fi
}

# winepath_of HOST_PATH: the path as Wine's Windows programs see it (Z: is /).
winepath_of() {
    local path=$1
    echo "Z:${path//\//\\}"
}

# start_fuzzer FUZZ_DIR NAME SECONDS: runs one fuzzer in the background on a
# fresh copy of its seeds, so that what it adds to the corpus stays in the build
# tree; findings go to FUZZ_DIR/findings, its exit status to FUZZ_DIR/NAME.status.
start_fuzzer() {
    local dir=$1 name=$2 seconds=$3
    local corpus=$dir/corpus/$name
    rm -rf "$corpus" "$dir/$name.status"
    mkdir -p "$corpus" "$dir/findings"
    cp -R "$STANDARD_ROOT/fuzz/corpus/$name/." "$corpus"
    # A single input running for ten seconds is a finding too (a hang).
    (
        status=0
        "$dir/bin/$name" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$dir/findings/$name-" \
            "$corpus" >"$dir/$name.log" 2>&1 || status=$?
        echo "$status" >"$dir/$name.status"
    ) &
}

# count_fuzzer FUZZ_DIR NAME: counts a finished fuzzer like a program: a finding
# is a failure.
count_fuzzer() {
    local dir=$1 name=$2 status
    local log=$dir/$name.log
    status=$(cat "$dir/$name.status" 2>/dev/null || echo "none")
    if [[ $status == 0 ]]; then
        passed=$((passed + 1))
        grep -E '^Done [0-9]+ runs' "$log" | sed "s/^/$name: /" || true
    else
        tail -n 40 "$log" >&2
        echo "== failed (exit status $status): fuzzer $name; its log is $log" >&2
        failed=$((failed + 1))
    fi
}

# Checked before the long builds, so that a mistyped value costs nothing.
step="checking STANDARD_FUZZ_SECONDS"
fuzz_seconds=${STANDARD_FUZZ_SECONDS:-60}
if [[ ! $fuzz_seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "== STANDARD_FUZZ_SECONDS must be a whole number of seconds above 0, not '$fuzz_seconds'" >&2
    exit 1
fi

step="installing packages"
standard_install_packages

section "the sources' format"
step="the format check"
# Every C++ source and header as .clang-format lays it out.
count bash -c 'cd "$1" && find src include tools tests bench fuzz examples scripts \( -name "*.cpp" -o -name "*.h" \) -print0 |
    xargs -0 clang-format --dry-run -Werror' format "$STANDARD_ROOT"

section "the suites"
build=$STANDARD_BUILD_DIR
step="building $build"
# Benchmarks on explicitly: the demonstration configures the same tree without.
standard_build "$build" -DSTANDARD_BUILD_BENCHMARKS=ON
step="the suites"
run_suites "$build"

section "installed package, used from outside the repository"
step="installing and building the outside client"
stage=$build/stage
rm -rf "$stage" "$build/client-cmake" "$build/client-pc" "$build/client-prefix"
cmake --install "$build" --prefix "$stage" >/dev/null
cmake -S "$STANDARD_ROOT/examples/client" -B "$build/client-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$build/client-cmake" >/dev/null
mkdir -p "$build/client-pc"
standard_flags=$(PKG_CONFIG_PATH="$stage/lib/pkgconfig" pkg-config --cflags --libs standard)
# shellcheck disable=SC2086 # the flags are words
c++ -o "$build/client-pc/client" "$STANDARD_ROOT/examples/client/main.cpp" $standard_flags
step="the outside client"
for client in cmake pc; do
    mkdir -p "$build/client-prefix/$client"
    count env STANDARD_PREFIX="$build/client-prefix/$client" LANG=C.UTF-8 "$build/client-$client/client"
done

section "Debian packages: built, checked, installed, used and purged"
step="the Debian packages"
if (($(id -u) == 0)); then
    count bash "$STANDARD_ROOT/scripts/debian-packages.sh" "$build/deb"
else
    echo "== the Debian packages are installed for real, which needs root: not run" >&2
fi

section "Windows: the i686 product built and checked, the x86_64 suites under 64-bit Wine"
step="installing the Windows toolchain and Wine"
standard_install_windows_packages
win32=$build-win32
win64=$build-win64
step="building $win32"
# The i686 test programs are built where they can run: building them runs a
# generator of the build under Wine.
runs_32bit=OFF
if standard_runs_32bit; then
    runs_32bit=ON
fi
WINE_RUN_LOADER=/usr/lib/wine/wine standard_build "$win32" \
    -DCMAKE_TOOLCHAIN_FILE="$STANDARD_ROOT/cmake/toolchains/i686-w64-mingw32.cmake" -DSTANDARD_BUILD_TESTS=$runs_32bit
step="the i686 images"
count bash "$STANDARD_ROOT/scripts/windows-image.sh" "$win32" i686
step="fetching Google Benchmark's sources for the Windows benchmarks"
standard_benchmark_source "$build/benchmark-source"
step="building $win64"
standard_build "$win64" -DCMAKE_TOOLCHAIN_FILE="$STANDARD_ROOT/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DSTANDARD_BENCHMARK_SOURCE_DIR="$build/benchmark-source"
step="the x86_64 images"
count bash "$STANDARD_ROOT/scripts/windows-image.sh" "$win64" x86_64
step="installing the Windows packages and building the outside client against them"
for tree in "$win32:i686" "$win64:x86_64"; do
    dir=${tree%%:*} processor=${tree##*:}
    rm -rf "$dir/stage" "$dir/client"
    cmake --install "$dir" --prefix "$dir/stage" >/dev/null
    cmake -S "$STANDARD_ROOT/examples/client" -B "$dir/client" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$STANDARD_ROOT/cmake/toolchains/$processor-w64-mingw32.cmake" \
        -DStandard_DIR="$dir/stage/lib/cmake/Standard" >/dev/null
    cmake --build "$dir/client" >/dev/null
done
step="the outside client under Wine"
# The installed bin/ is on the client's path, as an installer puts it.
count env WINEPREFIX="$win64/wine-prefix" WINEPATH="$(winepath_of "$win64/stage/bin")" LC_ALL=en_US.UTF-8 \
    "$STANDARD_ROOT/cmake/toolchains/wine-run.sh" "$win64/client/client.exe"
# One Wine prefix per build tree, made on first use.
section "the x86_64 suites under Wine"
step="the Windows suites under Wine"
# Each test names its locale (en-US, and ja-JP where it asks for one). A Wine
# process now and then stalls for minutes before it runs anything (a test of
# under a second took 229 s, another hit its timeout and passed in 2 s when run
# again), on a machine whose two cores are busy: a test that times out is
# started once more; one that fails is never repeated.
run_suites "$win64" WINEPREFIX="$win64/wine-prefix" -- --timeout 240 --repeat after-timeout:2
step="the Windows benchmarks under Wine"
# Once, as the Linux ones: each case's ratio to the system calls it stands on,
# from the medians of nine short runs of each, the runs of all cases shuffled
# together. On these machines the system's own calls now and then slow down
# by half for seconds at a time: run one case after the other, a slowdown
# that began between a case and its baseline swung the date's ratio from 1.2
# to 2.3.
count env WINEPREFIX="$win64/wine-prefix" LC_ALL=en_US.UTF-8 \
    "$STANDARD_ROOT/cmake/toolchains/wine-run.sh" "$win64/bin/standard_windows_bench.exe" \
    --benchmark_min_time=0.05 --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
if [[ $runs_32bit == ON ]]; then
    step="the i686 suites under 32-bit Wine"
    run_suites "$win32" WINEPREFIX="$win32/wine-prefix" WINE_RUN_LOADER=/usr/lib/wine/wine
else
    echo "== this machine cannot run 32-bit programs (an i386 program fails to start): the i686 product is built and checked, its suites are neither built nor run"
fi
WINEPREFIX="$win64/wine-prefix" "${WINE_RUN_SERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true

section "benchmarks, each program once, briefly"
step="the benchmarks"
benchmarks=("$build"/bin/*_bench)
if [[ ! -x ${benchmarks[0]} ]]; then
    echo "== no benchmark program in $build/bin" >&2
    failed=$((failed + 1))
else
    for benchmark in "${benchmarks[@]}"; do
        count "$benchmark" --benchmark_min_time=0.01
    done
fi

section "AddressSanitizer and UndefinedBehaviorSanitizer"
asan=$build-asan
step="building $asan"
standard_build "$asan" -DSTANDARD_SANITIZE=ON -DSTANDARD_BUILD_BENCHMARKS=OFF
step="the suites under the sanitizers"
run_suites "$asan" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1

section "fuzzers, each for $fuzz_seconds seconds"
fuzz=$build-fuzz
fuzzers=()
for corpus in "$STANDARD_ROOT"/fuzz/corpus/*/; do
    fuzzers+=("$(basename "$corpus")")
done
step="building $fuzz"
# Only the fuzz targets: clang with libFuzzer, everything else left out.
cmake -S "$STANDARD_ROOT" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DSTANDARD_BUILD_FUZZERS=ON -DSTANDARD_BUILD_TESTS=OFF -DSTANDARD_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$fuzz" -j "$(nproc)" --target "${fuzzers[@]}"
step="the fuzzers"
# As many at a time as there are processors, each for its whole time.
running=0
for name in "${fuzzers[@]}"; do
    if ((running >= $(nproc))); then
        wait -n || true
        running=$((running - 1))
    fi
    start_fuzzer "$fuzz" "$name" "$fuzz_seconds"
    running=$((running + 1))
done
wait
for name in "${fuzzers[@]}"; do
    count_fuzzer "$fuzz" "$name"
done
