#!/usr/bin/env bash
# What the whole program (the native process and every process it starts, the
# web view's included) costs while it sits in the tray, under Xvfb:
#   - memory by process, USS (private) and PSS, idle before the panel was ever
#     shown, with an empty history and with 10,000 and 1,000,000 stored entries,
#     and after the panel was shown once (shown, then hidden again);
#   - idle CPU time and context switches (wakeups) per second, all processes;
#   - CPU time per 16-byte capture, all processes, panel hidden.
# With --peer, the same figures for copyq (Debian's package), measured the same
# way in the same session, when it is installed.
#
# Usage: bench/app/resources.sh [build dir] [idle seconds] [--peer]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${QV_IN_SESSION:-}" ]; then exec scripts/with-session.sh "$0" "$@"; fi

build=build/release
idle_seconds=20
peer=no
positional=0
for arg in "$@"; do
  case "$arg" in
    --peer) peer=yes ;;
    *)
      if [ $positional -eq 0 ]; then build=$arg; else idle_seconds=$arg; fi
      positional=$((positional + 1))
      ;;
  esac
done
quorvik=$(realpath "$build/src/app/quorvik")
captures=200
data="$XDG_DATA_HOME/Quorvik"
db="$data/quorvik.db"

# The process and all its descendants, one pid a line.
tree() {
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree "$child"; done
}

calc() { awk "BEGIN {print $1}"; }
name_of() { tr -d '\n' < /proc/"$1"/comm 2>/dev/null || echo gone; }
kib() { awk -v key="$2" '$1 ~ key {s += $2} END {print s + 0}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
# One line per thread of the process tree: "tid ns-on-cpu timeslices" from
# schedstat (a timeslice begins with each wakeup).
threads() {
  local pid task
  for pid in $(tree "$1"); do
    for task in /proc/"$pid"/task/*; do
      [ -r "$task/schedstat" ] && echo "${task##*/} $(cat "$task/schedstat" 2>/dev/null)"
    done
  done
}
# CPU ns and timeslices between two `threads` snapshots; a thread that ended in
# between is left out, one that began counts from zero.
delta() {
  awk 'NR == FNR {ns[$1] = $2; slices[$1] = $4; next}
       {cpu += $2 - ns[$1]; n += $4 - slices[$1]} END {print cpu + 0, n + 0}' "$1" "$2"
}

memory() {
  local label=$1 root=$2 uss=0 pss=0 pid u p
  for pid in $(tree "$root"); do
    u=$(kib "$pid" '^Private_(Clean|Dirty):')
    p=$(kib "$pid" '^Pss:')
    printf '    %-28s %-22s USS %7.1f MiB  PSS %7.1f MiB\n' "$label" "$(name_of "$pid")" \
      "$(calc "$u / 1024")" "$(calc "$p / 1024")"
    uss=$((uss + u))
    pss=$((pss + p))
  done
  printf '    %-28s %-22s USS %7.1f MiB  PSS %7.1f MiB\n' "$label" "all processes" \
    "$(calc "$uss / 1024")" "$(calc "$pss / 1024")"
}

idle() {
  local label=$1 root=$2 before after
  before=$(mktemp)
  after=$(mktemp)
  threads "$root" > "$before"
  sleep "$idle_seconds"
  threads "$root" > "$after"
  read -r ns slices < <(delta "$before" "$after")
  rm -f "$before" "$after"
  printf '    %-28s idle CPU %8.3f ms/s   wakeups %7.2f /s   (over %s s)\n' "$label" \
    "$(calc "$ns / 1000000 / $idle_seconds")" "$(calc "$slices / $idle_seconds")" "$idle_seconds"
}

# Copies `captures` distinct 16-byte texts with xclip, waits until `count`
# reports them all, and prints the program's CPU per capture.
per_capture() {
  local label=$1 root=$2 count=$3 before after first i
  before=$(mktemp)
  after=$(mktemp)
  first=$($count)
  threads "$root" > "$before"
  for ((i = 0; i < captures; i++)); do
    printf 'capture %08d' "$i" | xclip -selection clipboard -i
    sleep 0.05
  done
  for ((i = 0; i < 200; i++)); do
    [ "$($count)" -ge $((first + captures)) ] && break
    sleep 0.1
  done
  threads "$root" > "$after"
  read -r ns slices < <(delta "$before" "$after")
  rm -f "$before" "$after"
  printf '    %-28s CPU per 16 B capture %7.3f ms   (%s captures, %s recorded)\n' "$label" \
    "$(calc "$ns / 1000000 / $captures")" "$captures" "$(($($count) - first))"
}

rows() { sqlite3 "$db" "SELECT COUNT(*) FROM clipboard_history" 2>/dev/null || echo 0; }

wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

started() { grep -qs 'started' "$data/logs/quorvik.log"; }

# Starts the program hidden on a history of `1` entries and waits until it is idle.
start_quorvik() {
  rm -rf "$data" "$XDG_CACHE_HOME/quorvik"
  if [ "$1" -gt 0 ]; then
    mkdir -p "$data"
    "$quorvik" --autostart &
    local pid=$!
    wait_for started
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    sqlite3 "$db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
      INSERT INTO clipboard_history (text, captured_at, pinned) SELECT 'stored entry number ' || i,
      strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-' || ($1 - i) || ' seconds'), 0 FROM n;
      INSERT OR REPLACE INTO settings (key, value) VALUES ('history_retention_limit', '$(($1 + 1000))');"
    rm -f "$data/logs/quorvik.log"
  fi
  "$quorvik" --autostart &
  qpid=$!
  wait_for started
  sleep 3
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

panel_mapped() { xdotool search --onlyvisible --name '^Quorvik$' > /dev/null 2>&1; }
panel_hidden() { ! panel_mapped; }

echo "Quorvik ($quorvik), panel hidden unless said"
for stored in 0 10000 1000000; do
  start_quorvik "$stored"
  memory "never shown, $stored rows" "$qpid"
  if [ "$stored" -eq 0 ]; then
    idle "never shown" "$qpid"
    per_capture "never shown" "$qpid" rows
    # A second start shows the panel; the hot key hides it again.
    "$quorvik" > /dev/null 2>&1 || true
    wait_for panel_mapped
    sleep 3
    memory "shown" "$qpid"
    xdotool key ctrl+alt+v
    wait_for panel_hidden || true
    sleep 2
    memory "shown once, hidden" "$qpid"
    idle "shown once, hidden" "$qpid"
    per_capture "shown once, hidden" "$qpid" rows
  fi
  stop "$qpid"
done

if [ "$peer" = yes ]; then
  if ! command -v copyq > /dev/null; then
    echo "copyq is not installed: no peer figures"
    exit 0
  fi
  echo "copyq ($(copyq --version 2>/dev/null | head -1))"
  copyq > /dev/null 2>&1 &
  ppid_=$!
  wait_for copyq count > /dev/null 2>&1
  sleep 3
  memory "idle" "$ppid_"
  idle "idle" "$ppid_"
  peer_rows() { copyq count 2>/dev/null || echo 0; }
  per_capture "capturing" "$ppid_" peer_rows
  copyq exit > /dev/null 2>&1 || true
  stop "$ppid_"
fi
