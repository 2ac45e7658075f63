#!/usr/bin/env bash
# Makes the disc viewer's folder, which the medium jobs copy onto every CD, DVD and
# output drive:
#   make-viewer-folder.sh <vrkdisc> <UserManual.pdf> <folder>
# The folder gets vrkdisc, its manual, the Qt platform plugins (xcb for a desktop,
# offscreen and minimal for machines without one) under plugins/ with a qt.conf that
# points Qt there, and in lib/ every shared library the program and those plugins
# load, except the base of every Linux desktop (the C and C++ run-times, the X, GL,
# font and D-Bus libraries, zlib and the like), which must come from the machine the
# disc is read on. vrkdisc finds lib/ through its RPATH $ORIGIN/lib. The program, the
# libraries and the plugins are 0755, the rest 0644, the folders 0755: a medium is read
# by other people, and its copies keep what is executable here.
set -euo pipefail
program=$1
manual=$2
folder=$3

plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)

# Libraries every desktop has and that must match the machine (the C library, the
# graphics drivers' GL): never copied.
base='^(ld-linux.*|linux-vdso.*|libc|libm|libdl|libpthread|librt|libresolv|libutil|libstdc\+\+|libgcc_s|libatomic'
base+='|libGL|libEGL|libGLX|libGLdispatch|libOpenGL|libdrm|libgbm|libwayland-.*|libvulkan'
base+='|libX11|libX11-xcb|libXau|libXdmcp|libXext|libXrender|libXi|libXfixes|libxcb|libxshmfence'
base+='|libfontconfig|libfreetype|libexpat|libz|libbz2|liblzma|libzstd|liblz4|libbrotli.*'
base+='|libglib-2\.0|libgthread-2\.0|libgobject-2\.0|libgio-2\.0|libgmodule-2\.0|libffi|libpcre2-8|libpcre'
base+='|libdbus-1|libsystemd|libudev|libcap|libgcrypt|libgpg-error|libselinux|libmount|libblkid|libuuid'
base+='|libbsd|libmd|libpng16|libgraphite2|libharfbuzz|libcrypto|libssl|libkrb5.*|libgssapi.*|libcom_err|libk5crypto|libkeyutils)\.so'

staging=$(mktemp -d "${folder%/}.making.XXXXXX")
trap 'rm -rf "$staging"' EXIT
mkdir -p -m 0755 "$staging/lib" "$staging/plugins/platforms"
chmod 0755 "$staging" "$staging/plugins"

install -m 0755 "$program" "$staging/vrkdisc"
# The medium carries the program, not its debugging information.
strip --strip-debug "$staging/vrkdisc" 2>/dev/null || true
install -m 0644 "$manual" "$staging/UserManual.pdf"
for plugin in libqxcb.so libqoffscreen.so libqminimal.so; do
  [[ -f "$plugins/platforms/$plugin" ]] && install -m 0755 "$plugins/platforms/$plugin" "$staging/plugins/platforms/"
done
if [[ -d "$plugins/xcbglintegrations" ]]; then
  mkdir -p -m 0755 "$staging/plugins/xcbglintegrations"
  install -m 0755 "$plugins/xcbglintegrations/"*.so "$staging/plugins/xcbglintegrations/"
fi
printf '[Paths]\nPrefix = .\nPlugins = plugins\n' > "$staging/qt.conf"
chmod 0644 "$staging/qt.conf"

# Every library that ldd resolves for the program and the plugins, the base left out.
objects=("$staging/vrkdisc" "$staging"/plugins/*/*.so)
missing=$(ldd "${objects[@]}" | grep 'not found' || true)
if [[ -n "$missing" ]]; then
  echo "make-viewer-folder.sh: unresolved libraries:" >&2
  echo "$missing" >&2
  exit 1
fi
ldd "${objects[@]}" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }' | sort -u |
  while read -r name path; do
    if [[ ! "$name" =~ $base ]]; then
      cp -L "$path" "$staging/lib/$name"
      chmod 0755 "$staging/lib/$name"
    fi
  done

rm -rf "$folder"
mv "$staging" "$folder"
trap - EXIT
