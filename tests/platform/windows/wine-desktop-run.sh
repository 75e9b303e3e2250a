#!/bin/sh
# Runs a Windows test program that needs a desktop (top-level windows, the
# notification area) under an X server of its own and a Wine prefix of its
# own: Wine's desktop process draws on the display it was started with, so it
# cannot share the display-less prefix of the other tests. The prefix's Wine
# server is ended with the X server.
# Usage: wine-desktop-run.sh PREFIX WINE_RUN PROGRAM [ARGS...]
prefix=$1
wine_run=$2
shift 2
export WINEPREFIX="$prefix"
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" sh -c '
  wine_run=$1
  shift
  # Windows Wine leaves unmanaged: with no window manager on this display,
  # every hide of a managed window would wait 2 s for one to answer.
  if [ ! -f "$WINEPREFIX/.unmanaged" ]; then
    "$wine_run" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1 &&
      touch "$WINEPREFIX/.unmanaged"
  fi
  "$wine_run" "$@"
  status=$?
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  exit $status' wine-desktop-run "$wine_run" "$@"
