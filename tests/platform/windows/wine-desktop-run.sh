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
  "$@"
  status=$?
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  exit $status' wine-desktop-run "$wine_run" "$@"
