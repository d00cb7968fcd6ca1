#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Pelmora need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  libbrotli-dev libgumbo-dev nlohmann-json3-dev
  libayatana-appindicator3-1
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool dbus-daemon dbus-x11 minisign openssl zip unzip curl
  python3 python3-gi gir1.2-glib-2.0
  clang-16 libclang-rt-16-dev llvm-16
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
