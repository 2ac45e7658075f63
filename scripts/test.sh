#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the normal build (GCC,
# optimised) and its tests; then one Clang build with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage, whose objects serve both its tests
# and a bounded run of every fuzz target. The project's own code must compile without a
# warning (-Werror), and a test that must run here but was skipped fails the run
# (scripts/ci-allowed-skips.txt lists those that may be skipped, and why). Each stage
# prints its wall and CPU seconds. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup-deps.sh

jobs=$(nproc)
fuzz_seconds=${VRK_FUZZ_SECONDS:-60}

# Compiler cache only where a cache folder exists already (a developer's machine, a CI
# runner that keeps one); without one every object is simply compiled.
# Without one, the standard, Qt and GoogleTest headers are precompiled instead: most of
# a fresh build's time goes to parsing them again for every source.
cache_or_pch=(-DVRK_PCH=ON)
if command -v ccache > /dev/null && [[ -d "$(ccache -k cache_dir)" ]]; then
  cache_or_pch=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DVRK_PCH=OFF)
fi

# LLVM's linker, for both compilers: it links the test programs in a fraction of the time
# GNU ld takes.
linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)

# Runs a stage and prints what it cost: wall time, and CPU time of it and its children.
stage() {
  local TIMEFORMAT="-- $1: %0R s wall, %0U s user, %0S s sys"
  shift
  time "$@"
}

# Runs a build's tests; then fails when one that must run was skipped.
run_tests() {
  local build=$1
  shift
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --output-junit ctest-junit.xml "$@"
  python3 scripts/check-skips.py "$build/ctest-junit.xml" scripts/ci-allowed-skips.txt
}

# Optimised as the program is built, but without debug information: it costs about 40%
# of the compile time and a test run never debugs (the sanitizer build keeps line tables
# for its reports).
normal_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DVRK_WERROR=ON "${linker[@]}" "${cache_or_pch[@]}"
  cmake --build build -j "$jobs"
}

# One Clang build for the sanitizer tests and the fuzzers. No window tests here (label
# gui: they run in the normal build only), so none are built; nor the scripts that
# compare our tools with other readers (label oracle: the normal build runs them; the
# fuzz stage puts the same corpus through the sanitizers). -O1, as AddressSanitizer's
# authors advise, so that the fuzzers get through more inputs in their time; line tables
# are all the sanitizers' reports need.
sanitizer_build() {
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DVRK_FUZZ=ON -DVRK_BUILD_BENCH=OFF -DVRK_WINDOW_TESTS=OFF -DVRK_WERROR=ON "${linker[@]}" \
    "${cache_or_pch[@]}"
  cmake --build build-asan -j "$jobs"
}

sanitizer_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_tests build-asan --timeout 900 -LE "gui|oracle"
}

echo "== normal build"
stage "normal build" normal_build
stage "normal tests" run_tests build --timeout 600

echo "== sanitizer and fuzz build"
stage "sanitizer build" sanitizer_build
stage "sanitizer tests" sanitizer_tests

echo "== fuzzing (${fuzz_seconds}s per target)"
stage "fuzzing" bash scripts/fuzz.sh build-asan "$fuzz_seconds"
