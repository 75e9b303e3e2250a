#!/usr/bin/env bash
# Peak memory of the program and of each web view helper process when it starts
# on a history of big texts (default: 40 entries of 15 MB), panel shown, until
# the page has listed them. Usage: bench/app/big-history.sh [build dir] [entries] [MB]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
entries=${2:-40}
megabytes=${3:-15}
program=$(realpath "$build/src/app/quorvik")

if [ -z "${QV_IN_SESSION:-}" ]; then exec scripts/with-session.sh "$0" "$build" "$entries" "$megabytes"; fi

data="$XDG_DATA_HOME/Quorvik"
log="$data/logs/quorvik.log"
db="$data/quorvik.db"

wait_for_start() {
  for _ in $(seq 300); do grep -q '\[app\] started' "$log" 2>/dev/null && return 0; sleep 0.1; done
  echo "the program did not start" >&2
  exit 1
}

# The program makes its own schema; the rows go in while it is not running.
"$program" --autostart 2>/dev/null &
first=$!
wait_for_start
kill -9 "$first"
wait "$first" 2>/dev/null || true
rm -f "$log"
sqlite3 "$db" "PRAGMA journal_mode = WAL;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $entries)
INSERT INTO clipboard_history (text, captured_at)
SELECT 'word' || i || ' ' || substr(replace(hex(zeroblob($megabytes * 500000)), '0', 'a'), 1, $megabytes * 1000000 - 10),
       printf('2025-01-01T00:00:%02d+00:00', i % 60) FROM n;
PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
echo "history: $(sqlite3 "$db" 'SELECT COUNT(*) FROM clipboard_history') entries, $(du -m "$db" | cut -f1) MB on disk"

started=$(date +%s%N)
"$program" 2>/dev/null &
main=$!
wait_for_start

# Peaks (VmHWM) of the program and its helpers, sampled until they have not
# grown for 3 s: by then the page has asked for the list and drawn it.
peak_of() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
helpers() { pgrep -P "$main" || true; }
last="" steady=0
while [ "$steady" -lt 30 ]; do
  now="$(peak_of "$main") $(for p in $(helpers); do peak_of "$p"; done)"
  if [ "$now" = "$last" ]; then steady=$((steady + 1)); else steady=0; last=$now; fi
  sleep 0.1
done
echo "settled $((($(date +%s%N) - started) / 1000000 - 3000)) ms after the start"
printf '  %-22s %8s MB peak\n' "quorvik" "$(($(peak_of "$main") / 1024))"
for p in $(helpers); do
  printf '  %-22s %8s MB peak\n' "$(cat "/proc/$p/comm")" "$(($(peak_of "$p") / 1024))"
done
gone=$(helpers)
kill "$main"
wait "$main" 2>/dev/null || true
# The helpers outlive the program briefly, writing into the session's cache.
for p in $gone; do while kill -0 "$p" 2>/dev/null; do sleep 0.1; done; done
