#!/bin/sh
# The search benchmark before and after the search indexes, on one generated database
# of 100,000 studies and 1,000,000 objects:
#   bench/run_query_bench.sh <build folder> [scratch folder]
# It builds the database without the search indexes, shows the query plans and times
# the bare statements; then creates the indexes and shows the plans and times again,
# now also for the whole C-FIND path and the series grid's listing.
set -eu
build=${1:?usage: run_query_bench.sh <build folder> [scratch folder]}
scratch=${2:-${TMPDIR:-/tmp}/vrk-query-bench}
mkdir -p "$scratch"
VRK_BENCH_PROGRAM=$(cd "$scratch" && pwd)/
export VRK_BENCH_PROGRAM

"$build/bench/vrk_query_database" "$VRK_BENCH_PROGRAM" --without-search-indexes

echo "== before: query plans"
"$build/bench/vrk_query_bench" --explain
echo "== before: statements"
"$build/bench/vrk_query_bench" --benchmark_filter='^(Statement/|CargarSeries)'

"$build/bench/vrk_query_bench" --create-search-indexes
echo "== after: query plans"
"$build/bench/vrk_query_bench" --explain
echo "== after"
"$build/bench/vrk_query_bench"
