#!/usr/bin/env bash
# Installs the build into a temp prefix and checks what a desktop needs from it: the
# command on PATH reaching the program beside its web view module, a valid desktop
# entry, and the program icon at every hicolor size.
# Usage: installed_tree_test.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$1" --prefix "$prefix" >/dev/null

command=$prefix/bin/quorvik
[ -L "$command" ] || fail "bin/quorvik is not a link"
program=$(readlink -f "$command")
[ -f "$program" ] && [ -x "$program" ] || fail "bin/quorvik does not reach the program ($program)"
[ "$(dirname "$program")" != "$prefix/bin" ] || fail "the program sits in bin/ itself"
[ -f "$(dirname "$program")/libquorvik_webview.so" ] || fail "no web view module beside $program"

entry=$prefix/share/applications/quorvik.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = Quorvik ] || fail "Name is '$(key Name)'"
[ -n "$(key Comment)" ] || fail "no Comment"
[ -x "$prefix/bin/$(key Exec)" ] || fail "Exec '$(key Exec)' is not a command in bin/"
icon=$(key Icon)

for size in 16 32 48 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "no $png"
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable $icon.svg"
echo "installed tree in order"
