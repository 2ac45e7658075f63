#!/bin/sh
# Reading and saving whole files, ours against dcmtk's dcmconv +te (which reads a file
# and writes it again in explicit VR little endian, as ours does for such files):
#   bench/run_file_bench.sh <build folder> [scratch folder] [frames] [slices] [deep copies]
# Three loads: one large multi-frame file (512 x 512 x 16 bits x frames; 256 frames are
# 128 MiB), a series of single CT slices with a full header, and copies of a report-like
# object of deeply nested sequences (6 levels, about 5,500 items); for the series and the
# deep copies one process per file for both programs. Each load runs five times; the
# fastest run counts. Printed: CPU seconds (user + system), the ratio ours / dcmconv, the
# peak resident memory of each program (for a load of many files, that of its largest
# process) and, for the large file, ours against the file's size. Our save flushes
# the file to disk before it renames it into place (dcmconv does not): the waiting is
# not CPU time, but the flush's own kernel work is in our figure.
set -eu
build=${1:?usage: run_file_bench.sh <build folder> [scratch folder] [frames] [slices] [deep copies]}
scratch=${2:-${TMPDIR:-/tmp}/vrk-file-bench}
frames=${3:-256}
slices=${4:-200}
copies=${5:-20}
python=/usr/bin/python3
ours="$build/bench/vrk_file_roundtrip"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$scratch/out"
if [ ! -f "$scratch/large.dcm" ] || [ ! -f "$scratch/slices/$(printf '%04d' $((slices - 1))).dcm" ] ||
   [ ! -f "$scratch/deep/$(printf '%04d' $((copies - 1))).dcm" ]; then
  "$python" "$here/make_file_bench_files.py" "$scratch" "$frames" "$slices" "$copies"
fi

# "user system peak-kB" of the fastest of five runs of a command. The outputs of the
# run before are removed first, so that each program writes a new file, as the store
# does (overwriting a file recycles its pages, a new one needs new ones).
measure() {
  best=""
  for run in 1 2 3 4 5; do
    rm -f "$scratch"/out/*
    /usr/bin/time -f "%U %S %M" -o "$scratch/time.txt" "$@" >/dev/null
    line=$(tail -n 1 "$scratch/time.txt")
    best=$(printf '%s\n%s\n' "$best" "$line" | awk 'NF == 3 { print $1 + $2, $0 }' | sort -n | head -n 1 |
           cut -d' ' -f2-)
  done
  echo "$best"
}

cpu() { echo "$1" | awk '{ printf "%.3f", $1 + $2 }'; }
peak() { echo "$1" | awk '{ print $3 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

size_kb=$(( $(stat -c %s "$scratch/large.dcm") / 1024 ))
dcmtk_large=$(measure dcmconv +te "$scratch/large.dcm" "$scratch/out/large-dcmconv.dcm")
ours_large=$(measure "$ours" "$scratch/large.dcm" "$scratch/out/large-ours.dcm")
dcmtk_series=$(measure sh -c "for f in \"$scratch\"/slices/*.dcm; do dcmconv +te \"\$f\" \"$scratch/out/\$(basename \"\$f\")\"; done")
ours_series=$(measure sh -c "for f in \"$scratch\"/slices/*.dcm; do \"$ours\" \"\$f\" \"$scratch/out/\$(basename \"\$f\")\"; done")
dcmtk_deep=$(measure sh -c "for f in \"$scratch\"/deep/*.dcm; do dcmconv +te \"\$f\" \"$scratch/out/\$(basename \"\$f\")\"; done")
ours_deep=$(measure sh -c "for f in \"$scratch\"/deep/*.dcm; do \"$ours\" \"\$f\" \"$scratch/out/\$(basename \"\$f\")\"; done")

echo "large file: $size_kb kB ($frames frames)"
echo "  CPU s     dcmconv $(cpu "$dcmtk_large")  ours $(cpu "$ours_large")  ratio $(ratio "$(cpu "$ours_large")" "$(cpu "$dcmtk_large")")"
echo "  peak kB   dcmconv $(peak "$dcmtk_large")  ours $(peak "$ours_large")  ours / file size $(ratio "$(peak "$ours_large")" "$size_kb")"
echo "series: $slices slices, one process each"
echo "  CPU s     dcmconv $(cpu "$dcmtk_series")  ours $(cpu "$ours_series")  ratio $(ratio "$(cpu "$ours_series")" "$(cpu "$dcmtk_series")")"
echo "  peak kB   dcmconv $(peak "$dcmtk_series")  ours $(peak "$ours_series")  (one slice: $(( $(stat -c %s "$scratch/slices/0000.dcm") / 1024 )) kB)"
echo "deep sequences: $copies files, one process each"
echo "  CPU s     dcmconv $(cpu "$dcmtk_deep")  ours $(cpu "$ours_deep")  ratio $(ratio "$(cpu "$ours_deep")" "$(cpu "$dcmtk_deep")")"
echo "  peak kB   dcmconv $(peak "$dcmtk_deep")  ours $(peak "$ours_deep")  (one file: $(( $(stat -c %s "$scratch/deep/0000.dcm") / 1024 )) kB)"
