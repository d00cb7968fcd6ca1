#!/usr/bin/env bash
# A 32 MiB asset through the "app" scheme (embedded catalog and staged bundle) against a bare
# in-memory scheme handler, in one web view under its own X server; prints the medians, their
# ratios and the longest main-thread gaps. Usage: bench/asset_stream.sh [build dir] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
"$here/tests/e2e/run-gui.sh" "$build/bench/asset_stream_bench" "${2:-9}" 2> >(grep -v dbus-daemon >&2)
