#!/usr/bin/env bash
# Runs one command under its own X server (1920x1080) and private session bus, with HOME and
# every XDG directory in a fresh temporary directory that is removed afterwards.
# Usage: tests/e2e/run-gui.sh <command> [args...]
# PELMORA_GUI_DIR=<dir> reuses (and keeps) that directory instead, e.g. across two runs.
# The command sees the directory as $PELMORA_GUI_DIR; the exit status is the command's.
set -euo pipefail
if [[ $# -lt 1 ]]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 64
fi
if [[ -n "${PELMORA_GUI_DIR:-}" ]]; then
  dir=$PELMORA_GUI_DIR
  mkdir -p "$dir"
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-gui.XXXXXX")
  # The web view's helper processes may still write their caches for a moment after exit.
  trap 'rm -rf "$dir" 2>/dev/null || { sleep 2; rm -rf "$dir"; } 2>/dev/null || true' EXIT
fi
mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/state" "$dir/runtime"
chmod 700 "$dir/runtime"
export PELMORA_GUI_DIR=$dir HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data \
  XDG_CACHE_HOME=$dir/cache XDG_STATE_HOME=$dir/state XDG_RUNTIME_DIR=$dir/runtime NO_AT_BRIDGE=1 GTK_A11Y=none
# The server runs without -auth: no client reads an authority file from the real home.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
# The server picks a free display itself (-displayfd), so parallel tests never race for one.
# -noreset: by default the server resets when its last running client leaves and drops every
# connection still in its handshake, so a client starting while a short-lived probe (xwininfo)
# exits would be told it cannot open the display. A run that reuses the directory must not read
# the display of the one before.
rm -f "$dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 1 200); do
  [[ -s "$dir/display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 70; }
  sleep 0.05
done
[[ -s "$dir/display" ]] || { echo "Xvfb did not start" >&2; kill "$xvfb"; exit 70; }
export DISPLAY=":$(head -n1 "$dir/display")"
status=0
dbus-run-session -- "$@" || status=$?
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit "$status"
