#!/usr/bin/env bash
# Builds the benchmark program (Release, in its own build folder) and runs it: every figure at
# 10,000, 100,000 and 1,000,000 records, next to its SQLite / libxlsxwriter reference, ending with a
# Markdown table. The generated shops are kept in $TW_BENCH_CACHE (default /tmp/tarnwick-bench-cache)
# and reused by later runs. Fewer sizes: TW_BENCH_SIZES=10000,100000 scripts/bench.sh
# Extra arguments go to the program (for example --benchmark_filter=Reload).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target tarnwick_bench -j"${JOBS:-2}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec "$BUILD_DIR/bench/tarnwick_bench" "$@"
