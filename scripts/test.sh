#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest (headless).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
CMAKE_ARGS="-DTARNWICK_WERROR=ON ${CMAKE_ARGS:-}" scripts/build.sh
cd "${BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --no-tests=error --output-on-failure -j"$(nproc)" --timeout 600
