#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest (headless).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
CMAKE_ARGS="-DTARNWICK_WERROR=ON ${CMAKE_ARGS:-}" scripts/build.sh
cd "${BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600
