#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need; does
# nothing when they are all there. Run as a user without root rights, it names the
# one command for root to run instead, and fails.
# Usage: scripts/install-deps.sh [--windows]   --windows: also the Windows cross
# build and Wine (the test run's Windows leg)
set -euo pipefail
windows=0
[ "${1:-}" = "--windows" ] && windows=1

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # keeps compiled objects between runs and clones (scripts/build-cache.sh)
  ccache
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
[ $windows -eq 1 ] && packages+=("${windows_packages[@]}")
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

# The Windows build unpacks Debian's own source packages (apt-get source), which
# needs the archive's source lines: added, for the archive the machine already
# installs from, in a file of our own.
has_source_lines() { apt-cache showsrc --only-source re2 2>/dev/null | grep -q '^Package:'; }
add_source_lines() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/quorvik-deb-src.sources
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >/etc/apt/sources.list.d/quorvik-deb-src.list
  fi
}
need_sources=0
[ $windows -eq 1 ] && ! has_source_lines && need_sources=1

[ ${#missing[@]} -eq 0 ] && [ $need_sources -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Quorvik needs Debian packages (or the archive's source lines) that are missing. Run this as root, then run the command again: $(cd "$(dirname "$0")" && pwd)/install-deps.sh $*" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
[ $need_sources -eq 1 ] && add_source_lines

# A fresh desktop often runs its own updates (first boot, unattended upgrades,
# a package list refresh at sign-in), and a second run may be installing beside
# this one: wait for their locks instead of failing at once. apt waits for
# dpkg's locks itself (DPkg::Lock::Timeout), but not for its package lists'
# lock nor its download folder's: apt-get is run again while it fails on one
# of those, for as long as it would wait for dpkg's.
wait_limit=3600
eval "$(apt-config shell lists Dir::State::lists/d archives Dir::Cache::archives/d)"
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock "${lists}lock" "${archives}lock")

said_waiting=0
say_waiting() {
  [ $said_waiting -eq 1 ] && return
  echo "install-deps: waiting for another package manager to finish (up to an hour)..."
  said_waiting=1
}
# Whether another process holds the lock file now. /proc/locks names a file by
# device and inode, but on an overlay file system (a container's) not by the
# device stat gives; so a lock on the same inode number counts when its holder
# has this very file open (another file system may have a file of that number
# too), or when its holder cannot be looked at.
lock_held() {
  local pid fd
  [ -e "$1" ] || return 1
  for pid in $(awk -v ino="$(stat -L -c %i "$1")" '$2 != "->" && $6 ~ ":" ino "$" { print $5 }' /proc/locks); do
    [ -d "/proc/$pid/fd" ] || return 0
    for fd in /proc/"$pid"/fd/*; do
      [ "$fd" -ef "$1" ] && return 0
    done
  done
  return 1
}
# Told at once when one is held now.
for lock in "${locks[@]}"; do
  lock_held "$lock" && say_waiting
done

# apt-get with its arguments, run again while it fails on a lock it does not
# wait for itself and another process holds; those failures are not shown, the
# waiting line is. A lock nobody holds (a lock file that cannot be opened) is
# apt's own error, shown at once: after one more try, in case its holder let
# go just before it was looked at.
deadline=$((SECONDS + wait_limit))
apt_get() {
  local errors status lock named held tried_unheld=0
  errors=$(mktemp)
  while :; do
    status=0
    apt-get -o DPkg::Lock::Timeout=$wait_limit "$@" 2>"$errors" || status=$?
    named=0
    held=0
    if [ $status -ne 0 ] && [ $SECONDS -lt $deadline ]; then
      # The lock's path is in the message whatever the language.
      for lock in "${locks[@]}"; do
        grep '^E: ' "$errors" | grep -qF "$lock" || continue
        named=1
        lock_held "$lock" && held=1
      done
    fi
    if [ $held -eq 1 ]; then
      tried_unheld=0
      say_waiting
      sleep 2
    elif [ $named -eq 1 ] && [ $tried_unheld -eq 0 ]; then
      tried_unheld=1
    else
      break
    fi
  done
  cat "$errors" >&2
  rm -f "$errors"
  return $status
}
apt_get update -qq
[ ${#missing[@]} -eq 0 ] || apt_get install -y -qq --no-install-recommends "${missing[@]}"
