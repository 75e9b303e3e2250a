#!/bin/sh
# wine-run with a stand-in for wine64: the status and the report of a program
# that ended badly, its input, and a SIGTERM or SIGINT to wine-run reaching the
# program, so nothing runs on after ctest gave up on a test.
# Usage: wine_run_test.sh WINE_RUN_SH_IN
set -u
template=$1
work=$(mktemp -d)
stand_in_pid=
cleanup() {
  [ -z "$stand_in_pid" ] || kill -KILL "$stand_in_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The stand-in: "exit N" ends with N, "echo-input" copies its input out,
# "sleep FILE" takes SIGINT back as Wine does (a shell starts a background job
# ignoring it), then writes its pid to FILE and sleeps.
cat >"$work/wine64" <<'EOF'
#!/bin/sh
case $1 in
  exit) exit "$2" ;;
  echo-input) exec cat ;;
  sleep) exec perl -e '$SIG{INT} = "DEFAULT";
                       open(my $f, ">", "$ARGV[0].tmp") or die; print $f "$$\n"; close($f);
                       rename("$ARGV[0].tmp", $ARGV[0]) or die; sleep 600' "$2" ;;
esac
EOF
chmod +x "$work/wine64"
sed -e "s|@QV_WINE_PREFIX@|$work/prefix|g" -e "s|/usr/lib/wine/wine64|$work/wine64|g" "$template" >"$work/wine-run"
chmod +x "$work/wine-run"
if ! grep -q "$work/wine64" "$work/wine-run"; then
  echo "FAIL: $template no longer starts /usr/lib/wine/wine64; this test cannot put its stand-in there" >&2
  exit 1
fi

# Polls CONDITION (a shell command) every 10 ms, for 60 s at most.
wait_for() {
  deadline=$(($(date +%s) + 60))
  until eval "$1"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.01
  done
}
# Gone, or a zombie nobody has reaped yet: either way no longer running.
gone() {
  ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]
}

# Status and report: wine-run's status is the program's, and only a bad end is reported.
for case in "0|" "5|wine-run: exit ended with status 5" "1|wine-run: exit ended with status 1"; do
  code=${case%%|*}
  want=${case#*|}
  "$work/wine-run" exit "$code" 2>"$work/err"
  got=$?
  [ "$got" -eq "$code" ] || fail "exit $code: wine-run ended with $got"
  [ "$(cat "$work/err")" = "$want" ] || fail "exit $code: wine-run said '$(cat "$work/err")', not '$want'"
done

# Started in the background, wine64 still reads wine-run's input.
out=$(printf 'line one\nline two\n' | "$work/wine-run" echo-input 2>&1)
[ "$out" = "$(printf 'line one\nline two')" ] || fail "the program read '$out' from wine-run's input"
# With no input at all, the program still starts.
out=$("$work/wine-run" exit 0 <&- 2>&1) || fail "with its input closed, wine-run failed: $out"

# A signal to wine-run ends the program, and wine-run reports that.
for signal in TERM INT; do
  rm -f "$work/pid"
  # A shell starts a background job ignoring SIGINT, which nothing can then
  # trap: wine-run gets it back as a terminal's foreground job has it.
  perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV' "$work/wine-run" sleep "$work/pid" 2>"$work/err" &
  wine_run=$!
  if ! wait_for '[ -s "$work/pid" ]'; then
    fail "$signal: the stand-in never started"
    kill -KILL "$wine_run" 2>/dev/null
    continue
  fi
  stand_in_pid=$(cat "$work/pid")
  kill -"$signal" "$wine_run"
  wait_for "gone $stand_in_pid" || fail "$signal: wine64 still runs after wine-run got SIG$signal"
  kill -KILL "$stand_in_pid" 2>/dev/null
  stand_in_pid=
  wait_for "gone $wine_run" || fail "$signal: wine-run still runs after its program ended"
  wait "$wine_run"
  status=$?
  [ "$status" -gt 128 ] || fail "$signal: wine-run ended with $status, not a signal's status"
  grep -q "ended with status" "$work/err" || fail "$signal: wine-run did not say how the program ended"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
