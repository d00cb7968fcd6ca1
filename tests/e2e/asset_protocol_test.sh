#!/usr/bin/env bash
# Runs the asset-protocol view check under its own X server and session bus, with a
# throw-away home.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
exec timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
