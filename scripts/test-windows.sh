#!/usr/bin/env bash
# The Windows leg: cross-builds with mingw-w64 and runs the unit tests under Wine.
# Usage: scripts/test-windows.sh [DIR]   DIR: build/windows
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/windows}

# No test runs the benchmark.
scripts/build-windows.sh "$dir" -DQV_BUILD_BENCH=OFF

echo "== Windows unit, adapter and end-to-end tests under Wine"
export WINEPREFIX=$PWD/$dir/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One Wine server for the whole run, and a prefix made before the tests start:
# each test program then starts in tens of milliseconds instead of seconds.
mkdir -p "$WINEPREFIX"
wineserver -p || true  # 2: one already serves this prefix, which does as well
trap 'wineserver -k 2>/dev/null || true' EXIT
"$dir/wine-run" wineboot --init >/dev/null 2>&1

# The program must start from its .exe alone: every DLL it imports is one the
# system itself has (Wine's prefix holds one of each).
echo "== quorvik.exe imports system DLLs only"
for dll in $(x86_64-w64-mingw32-objdump -p "$dir/src/app/quorvik.exe" | awk '/DLL Name:/ { print tolower($3) }'); do
  if [ ! -e "$WINEPREFIX/drive_c/windows/system32/$dll" ]; then
    echo "quorvik.exe imports $dll, which Windows does not have" >&2
    exit 1
  fi
done
ctest --test-dir "$dir" -L 'unit|adapter|e2e' --output-on-failure -j "$(nproc)" --timeout 300
