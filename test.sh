#!/usr/bin/env bash
# Installs what is needed, checks formatting and layer boundaries, builds Pelmora and runs every
# test: unit and end-to-end tests, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer and under ThreadSanitizer, then the fuzz harnesses for a short while.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
# Seconds-long checks first, so that they fail before any build starts.
scripts/check-format.sh
scripts/check-boundaries.sh
jobs=$(nproc)
export NO_AT_BRIDGE=1
test_key=$(base64 -w0 tests/fixtures/minisign/test.pub)
# Line-level debug information is enough for the sanitizers' and the fatal handler's stack
# traces, and compiles a quarter faster than full debug information.
line_info="-g1"

# Each step's wall time, printed at the end (also after a failure), so that a slow machine
# shows where its time goes.
started=$SECONDS
step_started=$SECONDS
steps=()
step_done() {
  steps+=("$(printf '%5d s  %s' $((SECONDS - step_started)) "$1")")
  step_started=$SECONDS
}

# PELMORA_CRASH_E2E adds a second shell, with a loopback crash-report address, for its own tests.
cmake -S . -B build -G Ninja -DPELMORA_CRASH_E2E=ON -DPELMORA_UPDATE_PUBKEY="$test_key" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $line_info -DNDEBUG"
cmake --build build -j "$jobs"
step_done "build"
(cd build && ctest --output-on-failure -j "$jobs" -L unit)
step_done "unit tests"
# GUI tests start X servers and web processes; on a loaded machine one may miss a deadline,
# so a failed one gets a second run. Those that needed it are named at the end, not hidden.
e2e_log=build/Testing/e2e-output.log
mkdir -p build/Testing
list_second_tries() {
  local names
  names=$(sed -nE '/\*\*\*Skipped/d; s/^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: +([^ ]+) +\.* *\*\*\*.*/\2/p' \
    "$e2e_log" | sort -u)
  [ -n "$names" ] || return 0
  echo "GUI tests that failed their first run (see $e2e_log):"
  printf '  %s\n' $names
}
summary() {
  [ ${#steps[@]} -eq 0 ] || printf '%s\n' "Time per step:" "${steps[@]}" "$(printf '%5d s  in all' $((SECONDS - started)))"
  list_second_tries
}
# Set before the run, so that a run that fails still names them.
trap summary EXIT
(cd build && ctest --output-on-failure -j "$jobs" -L e2e --repeat until-pass:2) 2>&1 |
  tee "$e2e_log"
step_done "GUI tests"

cmake -S . -B build-asan -G Ninja -DPELMORA_SANITIZE=ON -DPELMORA_UNIT_ONLY=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 $line_info" -DPELMORA_UPDATE_PUBKEY="$test_key"
cmake --build build-asan -j "$jobs"
step_done "ASan+UBSan build"
(cd build-asan && ctest --output-on-failure -j "$jobs" -L unit)
step_done "ASan+UBSan unit tests"

# The task pool, the presence thread and the download threads share data: the unit tests again
# under ThreadSanitizer (the fuzz replays are single-threaded and skipped). GCC 12's runtime
# fails with "unexpected memory mapping" where the kernel randomizes more address bits than it
# knows (vm.mmap_rnd_bits 32); without address randomization it works on every kernel.
no_aslr=()
setarch -R true 2>/dev/null && no_aslr=(setarch -R)
cmake -S . -B build-tsan -G Ninja -DPELMORA_TSAN=ON -DPELMORA_UNIT_ONLY=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 $line_info -DNDEBUG" -DPELMORA_UPDATE_PUBKEY="$test_key"
"${no_aslr[@]}" cmake --build build-tsan -j "$jobs" --target unit_tests
step_done "TSan build"
(cd build-tsan && "${no_aslr[@]}" ctest --output-on-failure -j "$jobs" -L unit -E '^fuzz_replay_')
step_done "TSan unit tests"

# The fuzz harnesses replayed their corpora above as unit tests; with clang 16 they also run
# as libFuzzer targets for about 20 s each, as many at once as there are cores.
if command -v clang++-16 >/dev/null; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DPELMORA_FUZZ=ON -DPELMORA_SANITIZE=ON -DPELMORA_UNIT_ONLY=ON -DPELMORA_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 $line_info -DNDEBUG"
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  step_done "fuzz build"
  tests/fuzz/run.sh build-fuzz 20 "$jobs"
  step_done "fuzzing"
fi
