#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # core libraries
  tzdata libsqlite3-dev sqlite3 libre2-dev libicu-dev nlohmann-json3-dev libfmt-dev
  libcurl4-openssl-dev ca-certificates libbrotli-dev brotli
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev procps
  # a loopback HTTPS server for the OpenAI client tests, with a CA made per test run
  libcpp-httplib-dev libssl-dev openssl
  # Linux desktop adapters
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libx11-dev libxfixes-dev libxi-dev
  # the end-to-end tests drive the page over WebKit's inspector socket
  libsoup-3.0-dev
  # services and tools the adapter and end-to-end tests drive
  xvfb xauth xclip xsel xdotool x11-utils dbus dbus-x11 libglib2.0-bin gnome-keyring trayer imagemagick
  # the page's toolchain and its browser tests
  chromium
)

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
