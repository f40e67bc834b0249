#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest (headless), with a throwaway PostgreSQL server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
CMAKE_ARGS="-DTARNWICK_WERROR=ON ${CMAKE_ARGS:-}" scripts/build.sh
# shellcheck source=scripts/test-run.sh
. scripts/test-run.sh
cd "${BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --no-tests=error --output-on-failure -j"$(nproc)" --timeout 600 || { status=$?; summarize_failures; exit "$status"; }
