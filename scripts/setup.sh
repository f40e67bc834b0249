#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs, when they are missing: to build and run the program,
# with --tests also what the tests, the benchmark and the real-input check use, and with --fuzz the
# compiler and runtime of the libFuzzer targets.
set -euo pipefail
packages=(
  cmake g++ make pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n
  libsqlite3-dev sqlite3 libsodium-dev libxlsxwriter-dev libpq-dev libzstd-dev
  qt6-charts-dev libqt6opengl6-dev qt6-serialport-dev
  libzint-dev libminizip-dev
  fonts-noto-cjk
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    libbenchmark-dev
    xvfb xauth xdotool x11-apps x11-utils imagemagick openbox unzip
    postgresql postgresql-client poppler-utils
    libreoffice-calc-nogui
    zbar-tools lintian desktop-file-utils appstream dpkg-dev
  )
fi
if [ "${1:-}" = "--fuzz" ]; then
  # clang with its libFuzzer runtime (libclang_rt.fuzzer), which Debian 12 ships apart.
  packages+=(clang clang-14 libclang-rt-14-dev)
fi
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
