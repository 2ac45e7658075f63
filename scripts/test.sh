#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the normal build,
# the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and a bounded
# run of every fuzz target. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup-deps.sh

jobs=$(nproc)
fuzz_seconds=${VRK_FUZZ_SECONDS:-60}

echo "== normal build"
# Optimised as the program is built, but without debug information: it costs about 40%
# of the compile time and a test run never debugs (the sanitizer build keeps it, for its
# reports).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== sanitizer build"
# No window tests here (label gui: they run in the normal build only), so none are built;
# nor the scripts that compare our tools with other readers (label oracle: the normal
# build runs them; the fuzz stage puts the same corpus through the sanitizers).
# Line tables are all the sanitizers' reports need (full debug information doubles the
# compile time).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DVRK_SANITIZE=ON -DVRK_BUILD_BENCH=OFF -DVRK_WINDOW_TESTS=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE "gui|oracle"

echo "== fuzzing (${fuzz_seconds}s per target)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DVRK_FUZZ=ON -DVRK_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs"
bash scripts/fuzz.sh build-fuzz "$fuzz_seconds"
