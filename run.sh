#!/usr/bin/env bash
# Installs what is needed, builds Pelmora and starts it with the embedded demo game.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DPELMORA_UPDATE_PUBKEY="$(cat cmake/release-key.pub.b64)"
cmake --build build --target pelmora
exec build/src/app/pelmora "$@"
