#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, seeded with the pydicom
# corpus and the kept reproducers. A crash, a leak, a sanitizer report or an
# allocation above the limit fails the run; the input is left in the work folder
# (add it under tests/fuzz/regressions/<target>/ once the fault is fixed).
set -euo pipefail
build=$(cd "${1:?usage: fuzz.sh <fuzz build folder> [seconds per target]}" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
seeds=/usr/lib/python3/dist-packages/pydicom/data/test_files
work=$(mktemp -d "${TMPDIR:-/tmp}/vrk-fuzz-XXXXXX")
status=0
for target in "$build"/tests/fuzz/fuzz_*; do
  [[ -x "$target" ]] || continue
  name=$(basename "$target")
  kind=${name#fuzz_}
  mkdir -p "$work/$name/corpus"
  echo "-- $name"
  if ! (cd "$work/$name" && "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -malloc_limit_mb=512 -timeout=25 -print_final_stats=1 corpus \
        "$root/tests/fuzz/regressions/$kind" "$seeds" > log.txt 2>&1); then
    tail -40 "$work/$name/log.txt"
    echo "FUZZ FAILURE in $name; inputs kept in $work/$name"
    status=1
  else
    grep -E "^Done|stat::number_of_executed_units" "$work/$name/log.txt" || true
  fi
done
if [[ $status -eq 0 ]]; then rm -rf "$work"; fi
exit $status
