#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and starts it on the user's desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/page-deps.sh
# The page is built again only when a file it is made from is newer than the last build.
page_sources=(web/index.html web/package-lock.json web/tsconfig.json web/vite.config.ts web/src web/public)
if [ ! -f web/dist/index.html ] || [ -n "$(find "${page_sources[@]}" -newer web/dist/index.html -print -quit)" ]; then
  scripts/npm.sh run build
fi
scripts/build.sh build/release
exec build/release/src/app/quorvik "$@"
