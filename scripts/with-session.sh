#!/usr/bin/env bash
# Runs a command inside a throw-away desktop session: an X server (Xvfb), a D-Bus
# session bus and an unlocked keyring, with HOME and the XDG folders in a temp dir,
# so tests never touch the user's own history, keyring or autostart entries.
set -euo pipefail

if [ -z "${QV_IN_SESSION:-}" ]; then
  export QV_IN_SESSION=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$0" "$@"
fi

session_home=$(mktemp -d /tmp/quorvik-session.XXXXXX)
trap 'rm -rf "$session_home"' EXIT
export HOME="$session_home/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$session_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export WEBKIT_DISABLE_DMABUF_RENDERER=1

# Without the unlock the Secret Service refuses, or waits on a prompt nobody answers.
eval "$(printf %s quorvik-test | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
# Until this daemon holds the Secret Service's name, a client's call would make
# the bus start another one, with the bus's own HOME and a locked keyring.
if ! gdbus wait --session --timeout 10 org.freedesktop.secrets; then
  echo "with-session: the unlocked keyring did not come up on the session bus" >&2
  exit 1
fi

"$@"
