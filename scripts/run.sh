#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and starts it on the user's desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# Installs the page's packages on the project's own Node.js; the build builds the
# page, which the program embeds.
scripts/page-deps.sh
scripts/build.sh build/release
exec build/release/src/app/quorvik "$@"
