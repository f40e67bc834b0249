#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs to build, run and test, when they are missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config ccache
  qt6-base-dev qt6-base-dev-tools
  libsqlite3-dev sqlite3 libsodium-dev libxlsxwriter-dev
  fonts-noto-cjk
  libgtest-dev libbenchmark-dev
  xvfb xauth unzip
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
