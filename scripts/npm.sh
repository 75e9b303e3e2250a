#!/usr/bin/env bash
# Runs npm in web/ on the project's own Node.js: Debian 12's Node.js 18 is too old
# for the page's build tools, and the system's Node.js is left alone. The first run
# fetches Node.js and npm from the npm registry (with whatever npm is on PATH) into
# .tools/, checked against the hashes below.
# Usage: scripts/npm.sh ci | run build | test | ...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

node_version=24.24.0
npm_version=11.21.3
npm_sha512=e427fe8c4f9772d6e11ffce338ea970be8adcbb79e73f4e4938425dfcb5feb0fb586da76c183c7984e1cd51d44b370d8db6ec0735e3e48bae5609c2406271b4e
case $(uname -m) in
  x86_64)
    arch=x64
    node_sha512=c5837803b5c0718c66a8806db5293b7ea73e6c9cec668203eef3a446dd10d793f6d528dcf4d7683905a4f78618b3c2d035a09484decfd0acf4aae0bb43afbf4c ;;
  aarch64)
    arch=arm64
    node_sha512=a71420e8d4b23526c391cfe4a7533e0225562f9a629a5f86c00eea565868fdcc1d27fec41dbc561a5c8ce2b9da0edb1237aa294484506f79add2dce8b250e8b5 ;;
  *)
    echo "Quorvik's page tools need Node.js, which is set up here for x86_64 and aarch64 only, not $(uname -m)." >&2
    exit 1 ;;
esac

node_home=$root/.tools/node-v$node_version-linux-$arch

# Unpacked beside its final place and moved there last, so a failed or cut-off
# fetch never leaves a half-made Node.js behind.
fetch_node() {
  if ! command -v npm >/dev/null 2>&1; then
    echo "Fetching the page's Node.js needs an npm; scripts/install-deps.sh installs Debian's." >&2
    exit 1
  fi
  mkdir -p "$root/.tools"
  work=$(mktemp -d "$root/.tools/fetch.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "== fetching Node.js $node_version and npm $npm_version from the npm registry"
  (cd "$work" && npm pack --loglevel=error "node-linux-$arch@$node_version" "npm@$npm_version" >/dev/null)
  local node_tgz=$work/node-linux-$arch-$node_version.tgz npm_tgz=$work/npm-$npm_version.tgz
  sha512sum --quiet --check - <<<"$node_sha512  $node_tgz
$npm_sha512  $npm_tgz"

  local home=$work/home
  mkdir -p "$home/bin" "$home/lib/node_modules/npm"
  tar -xzf "$node_tgz" -C "$work" package/bin/node
  mv "$work/package/bin/node" "$home/bin/node"
  tar -xzf "$npm_tgz" -C "$home/lib/node_modules/npm" --strip-components=1
  chmod +x "$home/lib/node_modules/npm/bin/npm-cli.js" "$home/lib/node_modules/npm/bin/npx-cli.js"
  ln -s ../lib/node_modules/npm/bin/npm-cli.js "$home/bin/npm"
  ln -s ../lib/node_modules/npm/bin/npx-cli.js "$home/bin/npx"
  "$home/bin/node" --version >/dev/null
  mv "$home" "$node_home"
  rm -rf "$work"
  trap - EXIT
}

[ -x "$node_home/bin/npm" ] || fetch_node

export PATH="$node_home/bin:$PATH"
cd "$root/web"
exec npm "$@"
