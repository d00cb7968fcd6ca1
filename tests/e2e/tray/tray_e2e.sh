#!/usr/bin/env bash
# The tray of the real executable, driven from a StatusNotifierWatcher peer on the private
# bus and from the X server, inside tests/e2e/run-gui.sh.
# Usage: tray_e2e.sh <scenario> <pelmora> <x11_probe>
set -euo pipefail
scenario=$1 pelmora=$2 probe=$3
here=$(cd "$(dirname "$0")" && pwd)
title="Pelmora🐟"
prefs="$XDG_CONFIG_HOME/io.pelmora.sh/desktop-prefs.json"
work=$(mktemp -d)
# The web view's helper processes may still write their cache for a moment after exit.
trap 'rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work"; } || true' EXIT
export XDG_CACHE_HOME=$work/cache

# Runs the executable once while the peer runs the given steps; both must end with 0.
run_once() {
  rm -f "$work/ready"
  /usr/bin/python3 "$here/sni_peer.py" "$work/ready" "$@" &
  local peer=$!
  for _ in $(seq 600); do [ -e "$work/ready" ] && break; sleep 0.1; done
  local status=0
  timeout 220 "$pelmora" >"$work/out" 2>&1 || status=$?
  local peer_status=0
  wait "$peer" || peer_status=$?
  if [ "$status" -ne 0 ] || [ "$peer_status" -ne 0 ]; then
    echo "pelmora exit $status, peer exit $peer_status"
    tail -20 "$work/out"
    return 1
  fi
}

prefs_has() { /usr/bin/python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if eval(sys.argv[2]) else 1)" "$prefs" "$1"; }

case $scenario in
  quit-remembers)
    run_once "until=$probe visible '$title'@@1" "sh=$probe move '$title' 200 150" \
      "until=$probe geometry '$title' | cut -d' ' -f1,2@@200 150" wait=1 "click=Quit Pelmora"
    prefs_has 'd["window"]["x"] == 200 and d["window"]["y"] == 150'
    run_once "until=$probe visible '$title'@@1" \
      "expect=$probe geometry '$title' | cut -d' ' -f1,2@@200 150" "click=Quit Pelmora"
    ;;
  close-to-tray)
    run_once "until=$probe visible '$title'@@1" "sh=$probe close '$title'" \
      "until=$probe visible '$title'@@0" click=Play "until=$probe visible '$title'@@1" \
      "click=Quit Pelmora"
    prefs_has 'd["trayNoticeSeen"] is True and d["closeToTray"] is True'
    ;;
  close-quits)
    mkdir -p "$(dirname "$prefs")"
    printf '{"closeToTray": false}' >"$prefs"
    run_once "until=$probe visible '$title'@@1" "sh=$probe move '$title' 300 200" \
      "until=$probe geometry '$title' | cut -d' ' -f1,2@@300 200" wait=1 \
      "sh=$probe close '$title'"
    prefs_has 'd["closeToTray"] is False and d["window"]["x"] == 300'
    ;;
  *)
    echo "unknown scenario $scenario"
    exit 64
    ;;
esac
echo "$scenario: ok"
