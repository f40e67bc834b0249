#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 120) seconds.
# Crashes found are kept in fuzz/crashes/ and replayed as regression cases by the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-120}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON \
  -DTARNWICK_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_conversions fuzz_settings fuzz_table_file -j"$(nproc)"
mkdir -p fuzz/crashes
for t in conversions settings table_file; do
  corpus=fuzz/corpus/${t%_file}
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  build-fuzz/fuzz/fuzz_$t -max_total_time="$SECONDS_EACH" -artifact_prefix=fuzz/crashes/$t- \
    -print_final_stats=1 "$work" 2>&1 | grep -E "stat::number_of_executed_units|stat::new_units_added|ERROR|SUMMARY" || true
  rm -rf "$work"
done
