#!/usr/bin/env bash
# Installs the page's npm packages exactly as web/package-lock.json lists them,
# unless web/node_modules already holds that very install.
set -euo pipefail
cd "$(dirname "$0")/.."

stamp=web/node_modules/.quorvik-installed
# npm.sh names the Node.js version, which the install depends on too.
want=$(sha256sum web/package.json web/package-lock.json scripts/npm.sh)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then exit 0; fi
scripts/npm.sh ci --no-audit --no-fund
printf '%s\n' "$want" >"$stamp"
