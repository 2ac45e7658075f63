#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, seeded with the pydicom
# corpus and the kept reproducers, several targets at once (one per core, at most four:
# each may take up to its 2 GB limit). A crash, a leak, a sanitizer report or an
# allocation above the limit fails the run; the input is left in the work folder (add it
# under tests/fuzz/regressions/<target>/ once the fault is fixed).
set -euo pipefail
build=$(cd "${1:?usage: fuzz.sh <fuzz build folder> [seconds per target] [targets at once]}" && pwd)
seconds=${2:-60}
cores=$(nproc)
parallel=${3:-$((cores < 4 ? cores : 4))}
root=$(cd "$(dirname "$0")/.." && pwd)
seeds=/usr/lib/python3/dist-packages/pydicom/data/test_files
work=$(mktemp -d "${TMPDIR:-/tmp}/vrk-fuzz-XXXXXX")

# One target, its output in its own folder; the exit status says whether it failed.
fuzz_one() {
  local target=$1 name kind
  name=$(basename "$target")
  kind=${name#fuzz_}
  mkdir -p "$work/$name/corpus"
  (cd "$work/$name" && "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
     -malloc_limit_mb=512 -timeout=25 -print_final_stats=1 corpus \
     "$root/tests/fuzz/regressions/$kind" "$seeds" > log.txt 2>&1)
}

targets=()
# The libFuzzer programs; their replay drivers (fuzz_*_replay) are tests of the build.
for target in "$build"/tests/fuzz/fuzz_*; do
  [[ -x "$target" && "$target" != *_replay ]] && targets+=("$target")
done
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets in $build (configure it with -DVRK_FUZZ=ON)"
  exit 1
fi

declare -A running=()
status=0
# Waits for the next target to end and reports it.
reap() {
  local pid name result=0
  wait -n -p pid || result=$?
  name=${running[$pid]}
  unset "running[$pid]"
  echo "-- $name"
  if (( result == 0 )); then
    grep -E "^Done|stat::number_of_executed_units" "$work/$name/log.txt" || true
  else
    tail -40 "$work/$name/log.txt"
    echo "FUZZ FAILURE in $name; inputs kept in $work/$name"
    status=1
  fi
}

for target in "${targets[@]}"; do
  (( ${#running[@]} >= parallel )) && reap
  fuzz_one "$target" &
  running[$!]=$(basename "$target")
done
while (( ${#running[@]} > 0 )); do reap; done
if [[ $status -eq 0 ]]; then rm -rf "$work"; fi
exit $status
