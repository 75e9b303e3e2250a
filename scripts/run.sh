#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and starts it on the user's desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/page-deps.sh
scripts/npm.sh run build
scripts/build.sh build/release
exec build/release/src/app/quorvik "$@"
