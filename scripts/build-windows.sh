#!/usr/bin/env bash
# Cross-builds the portable libraries, the program and their unit tests (and,
# unless told -DQV_BUILD_BENCH=OFF, the benchmarks) for 64-bit Windows with
# mingw-w64; the tests run under Wine (scripts/test-windows.sh).
# Usage: scripts/build-windows.sh [DIR [cmake options...]]   DIR: build/windows
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-cache.sh
dir=${1:-build/windows}
[ $# -gt 0 ] && shift

prefix=$(scripts/windows-deps.sh)
echo "== Windows build in $dir"
# -O2 as Debian builds its libraries, without debug information: it would make
# every static .exe many times larger and its link slower.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=ON \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake -DQV_WINDOWS_PREFIX="$prefix" \
  -DQV_BUILD_APP=OFF -DQV_BUILD_BENCH=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
