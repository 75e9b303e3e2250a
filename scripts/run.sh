#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and starts it on the user's desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# Builds the panel page too, which the program embeds.
scripts/build.sh build/release

if [ -x build/release/src/app/quorvik ]; then
  exec build/release/src/app/quorvik "$@"
fi
echo "Built the core libraries and tests; the desktop program is not part of this build yet."
