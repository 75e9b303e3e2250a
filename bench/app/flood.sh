#!/usr/bin/env bash
# The program under a flood of copies with its panel shown: another program
# copies RATE times a second for SECONDS seconds (defaults 1000 and 10) while
# the page calls list_history every 20 ms. Prints the page's command round
# trips, the captures recorded, and the web process's memory.
# Usage: bench/app/flood.sh [build dir] [rate] [seconds] [bytes per copy]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/release}")
rate=${2:-1000}
seconds=${3:-10}
bytes=${4:-64}

if [ -z "${QV_IN_SESSION:-}" ]; then exec scripts/with-session.sh "$0" "$build" "$rate" "$seconds" "$bytes"; fi

log="$XDG_DATA_HOME/Quorvik/logs/quorvik.log"
port=$((20000 + RANDOM % 20000))
WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$port "$build/src/app/quorvik" 2>/dev/null &
main=$!
for _ in $(seq 300); do grep -q '\[app\] started' "$log" 2>/dev/null && break; sleep 0.1; done
sleep 2  # the page has loaded and listed the (empty) history

web=$(for p in $(pgrep -P "$main"); do [ "$(cat "/proc/$p/comm")" = WebKitWebProces ] && echo "$p"; done)
node --experimental-websocket bench/app/page-round-trips.mjs "$port" "$((seconds + 2))" &
timer=$!
sleep 1
"$build/bench/app/clipboard_flood" "$rate" "$seconds" "$bytes"
wait "$timer"

rss() { awk "/^$2/ {print int(\$2 / 1024)}" "/proc/$1/status"; }
echo "captures recorded: $(sqlite3 "$XDG_DATA_HOME/Quorvik/quorvik.db" 'SELECT COUNT(*) FROM clipboard_history')"
echo "web process: $(rss "$web" VmRSS) MB now, $(rss "$web" VmHWM) MB peak (goal < 300 MB)"
echo "quorvik: $(rss "$main" VmRSS) MB now, $(rss "$main" VmHWM) MB peak"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
helpers=$(pgrep -P "$main" || true)
kill "$main"
wait "$main" 2>/dev/null || true
for p in $helpers; do while kill -0 "$p" 2>/dev/null; do sleep 0.1; done; done
