#!/usr/bin/env bash
# Installs what is needed, builds Pelmora and runs every test: unit and end-to-end tests,
# then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz harnesses for a short while.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)
export NO_AT_BRIDGE=1

# PELMORA_CRASH_E2E adds a second shell, with a loopback crash-report address, for its own tests.
cmake -S . -B build -G Ninja -DPELMORA_CRASH_E2E=ON \
  -DPELMORA_UPDATE_PUBKEY="$(base64 -w0 tests/fixtures/minisign/test.pub)"
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" -L unit)
# GUI tests start X servers and web processes; on a loaded machine one may miss a deadline,
# so a failed one gets a second run.
(cd build && ctest --output-on-failure -j "$jobs" -L e2e --repeat until-pass:2)

cmake -S . -B build-asan -G Ninja -DPELMORA_SANITIZE=ON -DPELMORA_UNIT_ONLY=ON \
  -DCMAKE_BUILD_TYPE=Debug -DPELMORA_UPDATE_PUBKEY="$(base64 -w0 tests/fixtures/minisign/test.pub)"
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs" -L unit)

# The fuzz harnesses replayed their corpora above as unit tests; with clang 16 they also run
# as libFuzzer targets for about 20 s each, as many at once as there are cores.
if command -v clang++-16 >/dev/null; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DPELMORA_FUZZ=ON -DPELMORA_SANITIZE=ON -DPELMORA_UNIT_ONLY=ON -DPELMORA_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  tests/fuzz/run.sh build-fuzz 20 "$jobs"
fi
