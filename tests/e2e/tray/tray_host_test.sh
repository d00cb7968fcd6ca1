#!/usr/bin/env bash
# The tray icon seen from the bus: a watcher peer reads its menu, clicks "Play" (which
# relabels it) and then "Quit Pelmora", which must end the probe with status 0.
set -euo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
# Runs inside tests/e2e/run-gui.sh: own X server, session bus and HOME.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 "$here/sni_peer.py" "$tmp/ready" "labels=Play|Quit Pelmora" click=Play wait=0.5 \
  "labels=Jouer|Quit Pelmora" "click=Quit Pelmora" &
peer=$!
for _ in $(seq 100); do [ -e "$tmp/ready" ] && break; sleep 0.1; done
status=0
"$probe" || status=$?
peer_status=0
wait "$peer" || peer_status=$?
echo "probe exit $status, peer exit $peer_status"
[ "$status" -eq 0 ] && [ "$peer_status" -eq 0 ]
