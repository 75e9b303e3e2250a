#!/usr/bin/env bash
# Configures and builds one build tree, all of it or the given targets.
# Usage: scripts/build.sh DIR [cmake options...] [--target TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-cache.sh
dir=$1; shift
options=() targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = --target ]; then targets+=(--target "$2"); shift 2; else options+=("$1"); shift; fi
done
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON "${options[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
