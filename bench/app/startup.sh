#!/usr/bin/env bash
# Prints the program's start-up and show times and idle memory under Xvfb, each
# beside the minimal WebKit program's (bench/app/minimal_webkit.cc) in the same
# run, as the program chooses by itself (no GPU here: DMA-BUF renderer off) and
# with WebKit's DMA-BUF renderer forced on. Usage: bench/app/startup.sh [build dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-7}
for dmabuf in unset 0; do
  settings=(-u WEBKIT_DISABLE_DMABUF_RENDERER)
  [ "$dmabuf" = unset ] || settings=(WEBKIT_DISABLE_DMABUF_RENDERER=$dmabuf)
  scripts/with-session.sh env "${settings[@]}" "$build/bench/app/startup_bench" "$build/src/app/quorvik" \
    "$build/bench/app/minimal_webkit" "$runs" 2>/dev/null | grep -v '^dbus-daemon'
done
