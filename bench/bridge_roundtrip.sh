#!/usr/bin/env bash
# Command bridge round trip in a real WebKit window: 200 sequential invokes from the page,
# p50 and p99 in milliseconds. Usage: bench/bridge_roundtrip.sh [build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
"$here/tests/e2e/run-gui.sh" "$build/tests/e2e/bridge_harness" bench "$here/tests/e2e/bridge" |
  sed -n 's/^REPORT main //p'
