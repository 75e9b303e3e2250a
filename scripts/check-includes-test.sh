#!/usr/bin/env bash
# The include check's own test: plants each kind of include it must refuse in a
# throw-away tree (the real script and README.md over a few empty headers) and
# sees it fail and name each planted file; the includes it must accept pass, and
# so does the real tree. The cases of a kind are planted together, one file each,
# so the test takes a handful of runs of the check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/scripts"
cp "$root/scripts/check-includes.sh" "$tree/scripts/"
cp "$root/README.md" "$tree/"
for header in src/commands/dispatcher.h src/storage/history.h src/platform/platform.h \
              src/platform/linux/shell_gtk.h tests/fakes/fake_clipboard.h bench/storage/fixture.h; do
  mkdir -p "$tree/$(dirname "$header")"
  : >"$tree/$header"
done

failures=0
report() { echo "FAILED: $1"; sed 's/^/    /' <<<"$2"; failures=$((failures + 1)); }

# Runs the check on the tree. expect pass WHAT, or expect fail WHAT NAME...: it
# must fail, and its messages must name each NAME.
expect() {
  local want=$1 what=$2 out got=pass name
  shift 2
  out=$("$tree/scripts/check-includes.sh" 2>&1) || got=fail
  if [ "$got" != "$want" ]; then
    report "$what: the check should $want but did $got" "$out"
    return
  fi
  for name in "$@"; do
    grep -qF "$name:" <<<"$out" || report "$what: no message names $name" "$out"
  done
}

# Plants one file per line of standard input, "file | line" (% in the file's name
# becomes the line's number), into the array planted.
plant() {
  local file line number=0
  planted=()
  while IFS='|' read -r file line; do
    number=$((number + 1))
    file=${file// /} line=${line#"${line%%[! ]*}"}
    file=${file//%/$number}
    [ -d "$tree/${file%/*}" ] || mkdir -p "$tree/${file%/*}"
    printf '%s\n' "$line" >"$tree/$file"
    planted+=("$file")
  done
}
unplant() { (cd "$tree" && rm "${planted[@]}"); }

plant <<'EOF'
src/commands/planted%.cc           | #include "dispatcher.h"
src/commands/planted%.cc           | #include "../storage/history.h"
src/storage/planted%.cc            | #include <sqlite3.h>
src/platform/linux/planted%.cc     | #include "../platform.h"
src/platform/linux/planted%.cc     | #include <gtk/gtk.h>
src/platform/windows/planted%.cc   | #include <winhttp.h>
src/base/planted%_win.cc           | #include <windows.h>
src/actions/planted%.cc            | #include <re2/re2.h>
src/commands/planted%.cc           | #include <fmt/format.h>
src/commands/planted%.cc           | #include <string_view>
src/commands/planted%.cc           | #include <stdio.h>
EOF
expect pass "the includes each module may use"
unplant

plant <<'EOF'
src/storage/planted%.cc            | #include "../commands/dispatcher.h"
src/storage/planted%.cc            | #include <commands/dispatcher.h>
src/storage/planted%.cc            | #include "commands/dispatcher.h"
src/storage/planted%.cc            |   #  include "./../commands/dispatcher.h"
src/platform/planted%.cc           | #include "linux/shell_gtk.h"
src/platform/planted%.cc           | #include "storage/history.h"
src/storage/planted%.cc            | #include "../../tests/fakes/fake_clipboard.h"
src/storage/planted%.cc            | #include <fakes/fake_clipboard.h>
src/commands/planted%.cc           | #include <sqlite3.h>
src/commands/planted%.cc           | #include "sqlite3.h"
src/commands/planted%.cc           | #include <curl/curl.h>
src/commands/planted%.cc           | #include <winhttp.h>
src/commands/planted%.cc           | #include <windows.h>
src/base/planted%.cc               | #include <windows.h>
src/platform/linux/planted%.cc     | #include <windows.h>
src/commands/planted%.cc           | #include <xcb/xcb.h>
src/commands/planted%.cc           | #include <X11/Xlib.h>
src/commands/planted%.cc           | #include <gtk/gtk.h>
src/commands/planted%.cc           | #include <dbus/dbus.h>
src/commands/planted%.cc           | #include <libsoup/soup.h>
src/commands/planted%.cc           | #include <libsecret/secret.h>
src/commands/planted%.cc           | #include <unistd.h>
src/commands/planted%.cc           | #include <nlohmann/json.hpp>
src/commands/planted%.cc           | #include <gtest/gtest.h>
src/commands/planted%.cc           | #include <zlib.h>
src/newmodule/planted%.cc          | #include <string>
EOF
expect fail "upward, ungranted, test-only and foreign includes" "${planted[@]}"
unplant

# Two files of one module that include each other.
printf '#include "b.h"\n' >"$tree/src/storage/a.h"
printf '#include "storage/a.h"\n' >"$tree/src/storage/b.h"
out=$("$tree/scripts/check-includes.sh" 2>&1) && report "a circle of includes passes" "$out"
rm "$tree/src/storage/a.h" "$tree/src/storage/b.h"

# README.md's layout table must list below a module every module it may use.
cp "$tree/README.md" "$tree/README.orig"
sed -i '/^| `src\/sensitive\/`/d; /^| `src\/storage\/`/i | `src/sensitive/` | detectors | moved up |' "$tree/README.md"
out=$("$tree/scripts/check-includes.sh" 2>&1) && report "README.md listing sensitive above storage passes" "$out"
sed '/^| `src\/sensitive\/`/d' "$tree/README.orig" >"$tree/README.md"
out=$("$tree/scripts/check-includes.sh" 2>&1) && report "README.md without sensitive passes" "$out"
mv "$tree/README.orig" "$tree/README.md"

expect pass "the throw-away tree as made"
out=$("$root/scripts/check-includes.sh" 2>&1) || report "the real tree fails the check" "$out"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "the include check refuses every planted violation and passes the real tree"
