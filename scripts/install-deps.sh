#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # core libraries
  tzdata libsqlite3-dev sqlite3 libre2-dev libicu-dev nlohmann-json3-dev libfmt-dev
  libcurl4-openssl-dev libbrotli-dev brotli
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # Linux desktop adapters
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libx11-dev libxfixes-dev libxi-dev
  # services and tools the adapter and end-to-end tests drive
  xvfb xauth xclip xsel xdotool x11-utils dbus dbus-x11 gnome-keyring trayer imagemagick
  # the page's toolchain and its browser tests
  chromium
)
# The Windows cross build and its tests under Wine (scripts/build-windows.sh): the
# compiler, Wine, and what unpacks Debian's source packages and regenerates their
# generated files (SQLite's amalgamation, RE2's Unicode tables).
windows_packages=(
  g++-mingw-w64-x86-64-posix wine wine64
  dpkg-dev xz-utils tcl perl python3 python3-six unicode-data
)
packages+=("${windows_packages[@]}")

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere with npm bundled; Debian's npm would clash with it.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
