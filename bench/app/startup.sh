#!/usr/bin/env bash
# Prints the program's start-up times and idle memory under Xvfb, with and
# without WebKit's DMA-BUF renderer. Usage: bench/app/startup.sh [build dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-7}
for dmabuf in 1 0; do
  scripts/with-session.sh env WEBKIT_DISABLE_DMABUF_RENDERER=$dmabuf \
    "$build/bench/app/startup_bench" "$build/src/app/quorvik" "$runs" 2>/dev/null | grep -v '^dbus-daemon'
done
