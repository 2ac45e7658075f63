#!/usr/bin/env bash
# Installs every Debian package that the build, the programs and the tests need.
# Idempotent: asks apt only for what is missing, and refreshes the package lists
# only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries of the programs
  libsqlite3-dev libgdcm-dev libopenjp2-7-dev libhpdf-dev libssl-dev zlib1g-dev
  qt6-base-dev qt6-multimedia-dev libisofs-dev libburn-dev
  # the font that stands in for the Windows fonts in every drawing, and the fonts with the
  # metrics of Times New Roman, Arial and Courier New that report templates name
  fonts-dejavu-core fonts-liberation2
  # the URW fonts that ghostscript and many desktops bring: fontconfig then answers a
  # template's "Times" with another face, so the tests run where report pages must still
  # draw in the families above
  fonts-urw-base35
  # external programs the workstation starts
  dcmtk ffmpeg
  # independent peers and readers used by the tests
  python3 python3-pydicom python3-numpy python3-pil dicom3tools libopenjp2-tools libjpeg-turbo-progs
  poppler-utils qpdf xorriso genisoimage sqlite3 openssl
  # the first-image benchmark: an X server, clicks, window queries and, for a maximized
  # viewer, a window manager (bench/first_image_bench.py)
  xvfb xdotool x11-utils openbox
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
