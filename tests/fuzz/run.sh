#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build for a while, several at once, from its seed
# corpus (and dictionary); what it finds on the way goes to a scratch directory, never into
# the committed corpus. A failing input is kept in BUILD_DIR/fuzz-findings and fails the run.
# Usage: tests/fuzz/run.sh BUILD_DIR [SECONDS_EACH=20] [JOBS=number of cores]
#   (test.sh runs it for 20 s; run it for longer by hand, e.g. 1800)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?fuzz build directory}" && pwd)
seconds=${2:-20}
jobs=${3:-$(nproc)}
findings="$build/fuzz-findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
# libgumbo's known leak is not a finding (see lsan.supp); the names in it need the symbolizer.
export LSAN_OPTIONS="suppressions=$here/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1

dictionary() {
  case $1 in
    html_rewrite) echo "$here/html.dict" ;;
    strict_json | state_record | prefs | ipc_response) echo "$here/json.dict" ;;
    url | asset_path) echo "$here/url.dict" ;;
    crash_spool | crash_record) echo "$here/crash.dict" ;;
    *) echo "$here/$1.dict" ;;
  esac
}

run_one() {
  local name=$1 log="$work/$1.log"
  local args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$findings/$name-")
  local dict
  dict=$(dictionary "$name")
  [ -f "$dict" ] && args+=(-dict="$dict")
  mkdir -p "$work/$name"
  if "$build/tests/fuzz/fuzz_$name" "${args[@]}" "$work/$name" "$here/corpus/$name" >"$log" 2>&1; then
    echo "fuzz_$name: $(sed -n 's/^stat::number_of_executed_units: //p' "$log") runs, no finding"
  else
    echo "fuzz_$name: FINDING"
    tail -n 80 "$log"
    return 1
  fi
}
export -f run_one dictionary
export here build seconds work findings

ls "$here/corpus" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
