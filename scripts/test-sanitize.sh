#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
BUILD_DIR=${BUILD_DIR:-build-sanitize} CMAKE_ARGS="-DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF -DTARNWICK_WERROR=ON" \
  scripts/build.sh
# shellcheck source=scripts/test-run.sh
. scripts/test-run.sh
cd "${BUILD_DIR:-build-sanitize}"
# Leak checking stays off: Qt and fontconfig keep caches for the life of the process.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QT_QPA_PLATFORM=offscreen ctest --no-tests=error --output-on-failure -j"$(nproc)" --timeout 900 || { status=$?; summarize_failures; exit "$status"; }
