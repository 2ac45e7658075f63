#!/usr/bin/env bash
# Installs what is missing, builds the workstation, puts it into its program folder and
# starts it there. The program folder holds everything the program keeps (settings
# file, server table, logs, database, image store): $VRK_PROGRAM_FOLDER, by default
# ~/vrkstation. The build goes to $VRK_BUILD_DIR, by default build/ of the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VRK_BUILD_DIR:-$root/build}
folder=${VRK_PROGRAM_FOLDER:-$HOME/vrkstation}

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: no display. Start it on a desktop, or set QT_QPA_PLATFORM=offscreen to run" >&2
  echo "        the workstation without windows." >&2
  exit 1
fi

bash "$root/scripts/setup-deps.sh"
if [[ -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" >/dev/null
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# CMake's own CMAKE_BUILD_PARALLEL_LEVEL, when set, says how many jobs; else every core.
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target vrkstation vrkdisc_folder

mkdir -p "$folder"
chmod 0700 "$folder"
# A new file, not an overwrite: a running instance keeps the program it started with.
install -m 0755 "$build/workstation/vrkstation" "$folder/vrkstation"
# The disc viewer's folder, which the medium jobs copy onto every medium.
rm -rf "$folder/viewer.new"
cp -r "$build/workstation/viewer" "$folder/viewer.new"
rm -rf "$folder/viewer"
mv "$folder/viewer.new" "$folder/viewer"
exec "$folder/vrkstation"
