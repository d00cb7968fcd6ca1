#!/usr/bin/env bash
# Command bridge round trip in a real WebKit window: 7 rounds of 200 sequential invokes from
# the page, each followed by 200 fetches to a bare custom scheme that answers from memory.
# Prints the mean per call of both, the ratio of the round medians, and p50/p99 of single calls.
# Usage: bench/bridge_roundtrip.sh [build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
"$here/tests/e2e/run-gui.sh" "$build/tests/e2e/bridge_harness" bench "$here/tests/e2e/bridge" |
  sed -n 's/^REPORT main //p'
