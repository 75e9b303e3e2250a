#!/usr/bin/env bash
# What the whole program (the native process and every process it starts, the
# web view's included) costs while it sits in the tray, under Xvfb, beside the
# minimal WebKit program (bench/app/minimal_webkit.cc, page loaded in a hidden
# window) measured the same way in the same session:
#   - memory by process, USS (private) and PSS, once settled after a start at
#     login (page loaded, panel hidden), with an empty history and with 10,000
#     and 1,000,000 stored entries, and after the panel was shown once (shown,
#     then hidden again); the settled figure as the minimal program's plus so much;
#     also the private dirty memory (heaps, stacks, written data): USS counts a
#     library page as private while no other process on the machine maps it,
#     so it moves by tens of MiB with what else runs; dirty memory does not;
#   - idle CPU time and context switches (wakeups) per second, all processes,
#     once the web view has settled (it finishes its first layout and a garbage
#     collection some seconds after the page loads; the time that took is
#     printed too, and a page that never settles is measured anyway), as a
#     ratio to the minimal program's;
#   - CPU time per 16-byte capture, all processes, panel hidden, page loaded.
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
minimal=$(realpath "$build/bench/app/minimal_webkit")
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
  local label=$1 root=$2 uss=0 pss=0 dirty=0 pid u p d
  for pid in $(tree "$root"); do
    u=$(kib "$pid" '^Private_(Clean|Dirty):')
    p=$(kib "$pid" '^Pss:')
    d=$(kib "$pid" '^Private_Dirty:')
    printf '    %-28s %-22s USS %7.1f MiB  PSS %7.1f MiB  dirty %7.1f MiB\n' "$label" "$(name_of "$pid")" \
      "$(calc "$u / 1024")" "$(calc "$p / 1024")" "$(calc "$d / 1024")"
    uss=$((uss + u))
    pss=$((pss + p))
    dirty=$((dirty + d))
  done
  printf '    %-28s %-22s USS %7.1f MiB  PSS %7.1f MiB  dirty %7.1f MiB\n' "$label" "all processes" \
    "$(calc "$uss / 1024")" "$(calc "$pss / 1024")" "$(calc "$dirty / 1024")"
  last_uss=$uss
  last_dirty=$dirty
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
  last_cpu=$(calc "$ns / 1000000 / $idle_seconds")
  last_wakeups=$(calc "$slices / $idle_seconds")
  printf '    %-28s idle CPU %8.3f ms/s   wakeups %7.2f /s   (over %s s)\n' "$label" "$last_cpu" "$last_wakeups" \
    "$idle_seconds"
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
  last_capture=$(calc "$ns / 1000000 / $captures")
  printf '    %-28s CPU per 16 B capture %7.3f ms   (%s captures, %s recorded)\n' "$label" "$last_capture" \
    "$captures" "$(($($count) - first))"
}

rows() { sqlite3 "$db" "SELECT COUNT(*) FROM clipboard_history" 2>/dev/null || echo 0; }

# Waits, at most 30 s, for three seconds in a row with at most 3 wakeups each
# in the whole tree (one quiet second can come just before the collection),
# then 10 s more, and prints how long that took.
settle() {
  local label=$1 root=$2 before after waited=0 quiet=0 ns slices
  before=$(mktemp)
  after=$(mktemp)
  while [ $waited -lt 30 ] && [ $quiet -lt 3 ]; do
    threads "$root" > "$before"
    sleep 1
    threads "$root" > "$after"
    waited=$((waited + 1))
    read -r ns slices < <(delta "$before" "$after")
    if [ "$slices" -le 3 ]; then quiet=$((quiet + 1)); else quiet=0; fi
  done
  rm -f "$before" "$after"
  # A web process with no page shown releases memory a few seconds after it
  # quiets down (measured: 74 -> 37 MiB, about 7 s after the start): the
  # figures are those of the process as it then stays.
  sleep 10
  printf '    %-28s settled after %s s, and 10 s more\n' "$label" "$waited"
}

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

echo "Minimal WebKit program ($minimal), page loaded in a hidden window"
"$minimal" --hidden &
mpid=$!
sleep 3
settle "hidden" "$mpid"
memory "hidden, settled" "$mpid"
base_uss=$last_uss
base_dirty=$last_dirty
idle "hidden, settled" "$mpid"
base_cpu=$last_cpu
stop "$mpid"

echo "Quorvik ($quorvik), started at login (panel hidden, page loaded) unless said"
for stored in 0 10000 1000000; do
  start_quorvik "$stored"
  settle "hidden, $stored rows" "$qpid"
  memory "hidden, $stored rows" "$qpid"
  if [ "$stored" -eq 0 ]; then
    settled_uss=$last_uss
    settled_dirty=$last_dirty
    idle "hidden" "$qpid"
    settled_cpu=$last_cpu
    settled_wakeups=$last_wakeups
    per_capture "hidden" "$qpid" rows
    capture_ms=$last_capture
    # A second start shows the panel; the hot key hides it again.
    "$quorvik" > /dev/null 2>&1 || true
    wait_for panel_mapped
    sleep 3
    memory "shown" "$qpid"
    xdotool key ctrl+alt+v
    wait_for panel_hidden || true
    sleep 2
    settle "shown once, hidden" "$qpid"
    memory "shown once, hidden" "$qpid"
    idle "shown once, hidden" "$qpid"
    per_capture "shown once, hidden" "$qpid" rows
  fi
  stop "$qpid"
done

echo "Quorvik against the minimal WebKit program (load average $(cut -d' ' -f1 /proc/loadavg))"
printf '    settled memory, USS all processes: %+7.1f MiB over the minimal program (goal <= +20)\n' \
  "$(calc "($settled_uss - $base_uss) / 1024")"
printf '    settled memory, private dirty all processes: %+7.1f MiB over the minimal program\n' \
  "$(calc "($settled_dirty - $base_dirty) / 1024")"
printf '    idle CPU: ratio %s to the minimal program (goal <= 1.2); wakeups %s /s (goal <= 1)\n' \
  "$(awk -v q="$settled_cpu" -v m="$base_cpu" 'BEGIN {if (m > 0) printf "%.2f", q / m; else print "-"}')" \
  "$settled_wakeups"
printf '    CPU per 16 B capture, page loaded and hidden: %s ms (goal <= 3)\n' "$capture_ms"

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
