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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVRK_SANITIZE=ON -DVRK_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE gui

echo "== fuzzing (${fuzz_seconds}s per target)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVRK_FUZZ=ON -DVRK_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs"
bash scripts/fuzz.sh build-fuzz "$fuzz_seconds"
