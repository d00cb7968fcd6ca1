#!/usr/bin/env bash
# Start-up to first paint: the shell showing its embedded launcher page against a bare
# WebKitGTK window loading the same page from memory (build/bench/bare_launcher). Each run gets
# its own X server, session bus and fresh HOME (tests/e2e/run-gui.sh); the two alternate, and
# which goes first changes every round. First paint: the launcher's title bar colour on screen.
# Prints every run, the medians and their ratio.
# Usage: bench/startup_paint.sh [build dir] [rounds, at least 7]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rounds=${2:-9}
(( rounds >= 7 )) || rounds=7
run_one() {  # name command...
  local name=$1; shift
  local out
  out=$("$here/tests/e2e/run-gui.sh" "$build/bench/paint_probe" 0a2233 "$@" 2>/dev/null |
    grep '^paint_ms ' || true)
  local ms=${out#paint_ms }
  [[ "$out" == paint_ms* && "$ms" != -* ]] || { echo "$name: no paint seen" >&2; exit 1; }
  echo "$name $ms"
}
results=$(
  for ((r = 0; r < rounds; r++)); do
    if (( r % 2 == 0 )); then
      run_one shell "$build/src/app/pelmora"; run_one bare "$build/bench/bare_launcher"
    else
      run_one bare "$build/bench/bare_launcher"; run_one shell "$build/src/app/pelmora"
    fi
  done
)
echo "$results"
/usr/bin/python3 - "$results" <<'PY'
import statistics, sys
runs = {}
for line in sys.argv[1].splitlines():
    name, ms = line.split()
    runs.setdefault(name, []).append(float(ms))
shell, bare = statistics.median(runs["shell"]), statistics.median(runs["bare"])
print(f"start to first paint, medians of {len(runs['shell'])} rounds: shell {shell:.0f} ms, "
      f"bare window {bare:.0f} ms, ratio {shell / bare:.3f}")
PY
