#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and starts it on the user's desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# Installs the page's packages on the project's own Node.js; the build builds the
# page, which the program embeds.
scripts/page-deps.sh
# The program alone (it pulls in the page): the tests and benchmarks are the
# larger part of the tree and only scripts/test.sh needs them.
echo "== building Quorvik in build/release (the first time takes a while; ninja counts the steps)"
scripts/build.sh build/release --target quorvik
exec build/release/src/app/quorvik "$@"
