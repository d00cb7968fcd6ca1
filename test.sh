#!/usr/bin/env bash
# Installs what is needed, checks formatting and layer boundaries, builds Pelmora and runs every
# test: unit and end-to-end tests, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer and under ThreadSanitizer, then the fuzz harnesses for a short while.
set -euo pipefail
cd "$(dirname "$0")"

# Each step's wall time, printed at the end, also after a failure, which names the step that
# failed: a slow machine shows where its time goes, a red run where it stopped.
started=$SECONDS
step_started=$SECONDS
step_name=""
steps=()
e2e_log=build/Testing/e2e-output.log
step() {
  step_name=$1
  step_started=$SECONDS
}
step_done() {
  steps+=("$(printf '%5d s  %s' $((SECONDS - step_started)) "$step_name")")
  step_name=""
}
list_second_tries() {
  [ -f "$e2e_log" ] || return 0
  local names
  names=$(sed -nE '/\*\*\*Skipped/d; s/^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: +([^ ]+) +\.* *\*\*\*.*/\2/p' \
    "$e2e_log" | sort -u)
  [ -n "$names" ] || return 0
  echo "GUI tests that failed their first run (see $e2e_log):"
  printf '  %s\n' $names
}
summary() {
  local status=$?
  if [ -n "$step_name" ]; then
    steps+=("$(printf '%5d s  %s (failed)' $((SECONDS - step_started)) "$step_name")")
  fi
  printf '%s\n' "Time per step:" "${steps[@]}" "$(printf '%5d s  in all' $((SECONDS - started)))"
  list_second_tries
  [ "$status" -eq 0 ] || [ -z "$step_name" ] || echo "test.sh failed in step: $step_name"
}
trap summary EXIT

step "packages"
scripts/deps.sh
step_done
# Seconds-long checks first, so that they fail before any build starts.
step "format and boundary checks"
scripts/check-format.sh
scripts/check-boundaries.sh
step_done
jobs=$(nproc)
export NO_AT_BRIDGE=1
test_key=$(base64 -w0 tests/fixtures/minisign/test.pub)
# Line-level debug information is enough for the sanitizers' and the fatal handler's stack
# traces, and compiles a quarter faster than full debug information.
line_info="-g1"

# PELMORA_CRASH_E2E adds a second shell, with a loopback crash-report address, for its own tests.
step "build"
cmake -S . -B build -G Ninja -DPELMORA_CRASH_E2E=ON -DPELMORA_UPDATE_PUBKEY="$test_key" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $line_info -DNDEBUG"
cmake --build build -j "$jobs"
step_done
step "unit tests"
(cd build && ctest --output-on-failure -j "$jobs" -L unit)
step_done
# GUI tests start X servers and web processes; on a loaded machine one may miss a deadline,
# so a failed one gets a second run. Those that needed it are named at the end, not hidden.
mkdir -p build/Testing
step "GUI tests"
(cd build && ctest --output-on-failure -j "$jobs" -L e2e --repeat until-pass:2) 2>&1 |
  tee "$e2e_log"
step_done

step "ASan+UBSan build"
cmake -S . -B build-asan -G Ninja -DPELMORA_SANITIZE=ON -DPELMORA_UNIT_ONLY=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 $line_info" -DPELMORA_UPDATE_PUBKEY="$test_key"
cmake --build build-asan -j "$jobs"
step_done
step "ASan+UBSan unit tests"
(cd build-asan && ctest --output-on-failure -j "$jobs" -L unit)
step_done

# The task pool, the presence thread and the download threads share data: the unit tests again
# under ThreadSanitizer (the fuzz replays are single-threaded and skipped). GCC 12's runtime
# fails with "unexpected memory mapping" where the kernel randomizes more address bits than it
# knows (vm.mmap_rnd_bits 32); without address randomization it works on every kernel.
no_aslr=()
setarch -R true 2>/dev/null && no_aslr=(setarch -R)
step "TSan build"
cmake -S . -B build-tsan -G Ninja -DPELMORA_TSAN=ON -DPELMORA_UNIT_ONLY=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 $line_info -DNDEBUG" -DPELMORA_UPDATE_PUBKEY="$test_key"
"${no_aslr[@]}" cmake --build build-tsan -j "$jobs" --target unit_tests
step_done
step "TSan unit tests"
(cd build-tsan && "${no_aslr[@]}" ctest --output-on-failure -j "$jobs" -L unit -E '^fuzz_replay_')
step_done

# The fuzz harnesses replayed their corpora above as unit tests; with clang 16 they also run
# as libFuzzer targets for about 20 s each, as many at once as there are cores.
if command -v clang++-16 >/dev/null; then
  step "fuzz build"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DPELMORA_FUZZ=ON -DPELMORA_SANITIZE=ON -DPELMORA_UNIT_ONLY=ON -DPELMORA_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 $line_info -DNDEBUG"
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  step_done
  step "fuzzing"
  tests/fuzz/run.sh build-fuzz 20 "$jobs"
  step_done
fi
