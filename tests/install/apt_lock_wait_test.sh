#!/usr/bin/env bash
# install-deps waits while another process holds any lock apt and dpkg take
# (a desktop refreshing its package lists, a second run installing beside this
# one), then does its work: for each lock, a holder takes it, lets it go only
# after apt has tried it and install-deps has said it waits, and install-deps
# must then install the one package it lacks. A lock apt cannot take although
# nobody holds it (a read-only file system, a lock file that cannot be opened)
# fails at once with apt's message instead.
#
# It runs in a mount namespace of its own: apt's lists, download folder and
# configuration are empty folders there, dpkg's database a throw-away layer over
# the machine's, and the only archive a local one with an empty package. The
# machine's package state, its apt hooks and its logs are never touched, and
# the locks held are the namespace's own files.
# Usage: apt_lock_wait_test.sh INSTALL_DEPS LOCK_HOLDER
# Exits 77 (skipped) where it cannot run: not root, no apt, no mount namespace.
set -euo pipefail
skip() { echo "SKIP: $*"; exit 77; }

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
  command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null || skip "no apt on this system"
  unshare --mount --propagation private true 2>/dev/null || skip "cannot make a mount namespace"
  exec unshare --mount --propagation private -- "$0" --inside "$@"
fi
install_deps=$2
holder=$3
# The package taken away from the database's copy: one install-deps wants that
# nothing else depends on.
package=xsel

work=$(mktemp -d)
holding=
cleanup() {
  [ -n "$holding" ] && exec {holding}>&-
  wait
  umount -R "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A tmpfs holds everything, overlay's upper layer included.
mount -t tmpfs tmpfs "$work"
mkdir -p "$work"/{etc/apt.conf.d,etc/sources.list.d,etc/preferences.d,etc/trusted.gpg.d,repo,log,dpkg/upper,dpkg/work}
mount -t tmpfs tmpfs /var/lib/apt/lists
mount -t tmpfs tmpfs /var/cache/apt
mkdir -p /var/lib/apt/lists/partial /var/cache/apt/archives/partial
echo "deb [trusted=yes] file:$work/repo ./" >"$work/etc/sources.list"
printf 'Dir::Log "%s";\nDPkg::Options { "--log=/dev/null"; };\n' "$work/log" >"$work/etc/apt.conf.d/quorvik-test"
mount --bind "$work/etc" /etc/apt
mount -t overlay overlay -o "lowerdir=/var/lib/dpkg,upperdir=$work/dpkg/upper,workdir=$work/dpkg/work" /var/lib/dpkg

# Nothing may be missing but the package this test takes away: the archive
# holds only that one.
out=$("$install_deps" 2>&1) || skip "install-deps finds packages missing on this machine: $out"
[ -z "$out" ] || fail "install-deps with nothing missing said: $out"

# An empty package of that name: installing it writes nothing but dpkg's database.
mkdir -p "$work/package/DEBIAN"
printf 'Package: %s\nVersion: 0.0-lock-test\nArchitecture: all\nMaintainer: Quorvik <dev@quorvik.invalid>\nDescription: empty\n' \
  "$package" >"$work/package/DEBIAN/control"
dpkg-deb -Znone --build "$work/package" "$work/repo/$package.deb" >/dev/null
{
  dpkg-deb --field "$work/repo/$package.deb"
  echo "Filename: ./$package.deb"
  echo "Size: $(stat -c %s "$work/repo/$package.deb")"
  echo "SHA256: $(sha256sum "$work/repo/$package.deb" | cut -d' ' -f1)"
} >"$work/repo/Packages"
awk -v name="$package" 'BEGIN { RS = ""; ORS = "\n\n" } $0 !~ "^Package: " name "\n"' /var/lib/dpkg/status >"$work/status"

# Waits until FILE has a line matching PATTERN, or process PID has ended.
await_line() {
  until grep -q -- "$2" "$1"; do
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.05
  done
}

# Takes the package away again, so install-deps has it to install.
take_package_away() {
  cat "$work/status" >/var/lib/dpkg/status
  rm -f /var/lib/dpkg/info/"$package".* /var/lib/dpkg/info/"$package":*
  dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' && fail "$package is still installed"
  return 0
}

waiting_line="install-deps: waiting for another package manager to finish (up to an hour)..."

# A lock file apt cannot open although nobody holds it is no reason to wait:
# install-deps fails with apt's own message. Nothing is ever let go here, so
# one that waits says so and is stopped. (apt itself skips a lock on a
# read-only file system, with a warning.)
unheld_cases=(
  "a folder|/var/lib/apt/lists/lock|mkdir"
  "a symbolic link|/var/cache/apt/archives/lock|ln -s nowhere"
  "a folder|/var/lib/dpkg/lock-frontend|mkdir"
)
for unheld_case in "${unheld_cases[@]}"; do
  IFS='|' read -r name lock make <<<"$unheld_case"
  echo "== $lock is $name"
  take_package_away
  rm -f "$lock"
  $make "$lock"
  "$install_deps" >"$work/install.out" 2>&1 &
  install_pid=$!
  if await_line "$work/install.out" "^$waiting_line\$" "$install_pid"; then
    kill "$install_pid"
    wait "$install_pid" || true
    cat "$work/install.out" >&2
    fail "install-deps waits for $lock although nobody holds it"
  fi
  status=0
  wait "$install_pid" || status=$?
  rm -rf "$lock"
  cat "$work/install.out"
  [ $status -ne 0 ] || fail "install-deps succeeded without $lock"
  grep -q "^E: .*$lock" "$work/install.out" || fail "apt's message about $lock is not shown"
  grep -qF -x -- "$waiting_line" "$work/install.out" && fail "install-deps said it waits for $lock"
done

for lock in /var/lib/apt/lists/lock /var/cache/apt/archives/lock /var/lib/dpkg/lock-frontend; do
  echo "== $lock"
  take_package_away

  exec {holding}> >(exec "$holder" "$lock" >"$work/holder.out")
  holder_pid=$!
  await_line "$work/holder.out" '^held$' "$holder_pid" || fail "the holder did not take $lock"

  # The holder's input stays the test's alone: the holder sees its end only then.
  "$install_deps" >"$work/install.out" 2>&1 {holding}>&- &
  install_pid=$!
  if ! await_line "$work/holder.out" '^tried$' "$install_pid"; then
    cat "$work/install.out" >&2
    fail "install-deps ended before anything tried $lock"
  fi
  if ! await_line "$work/install.out" "^$waiting_line\$" "$install_pid"; then
    cat "$work/install.out" >&2
    fail "install-deps gave up on $lock instead of waiting"
  fi
  exec {holding}>&-
  holding=
  status=0
  wait "$install_pid" || status=$?
  cat "$work/install.out"
  [ $status -eq 0 ] || fail "install-deps failed ($status) after $lock was let go"
  [ "$(grep -c -F -x -- "$waiting_line" "$work/install.out")" -eq 1 ] || fail "the waiting line is not there once"
  [ "$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' "$package")" = "ii  0.0-lock-test" ] ||
    fail "install-deps did not install $package from the local archive"
done
echo "install-deps waited for each lock held, and for none that was not"
