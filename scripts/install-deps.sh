#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need; does
# nothing when they are all there. Run as a user without root rights, it names the
# one command for root to run instead, and fails.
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
  # the icon files (scripts/make-icons.sh and their tests) and the desktop entry's check
  librsvg2-bin icoutils icnsutils desktop-file-utils
  # the browser the page's tests drive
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
# An npm only fetches the page's own Node.js once (scripts/npm.sh); any npm does,
# and Debian's would clash with a Node.js installed from elsewhere.
command -v npm >/dev/null 2>&1 || packages+=(npm)

# dpkg-query fails when it has never heard of a package; those count as missing.
status=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
installed=$(awk '$1 == "ii" { print $2 }' <<<"$status")
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Quorvik needs Debian packages that are missing. Run this as root, then run the command again: $install" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
