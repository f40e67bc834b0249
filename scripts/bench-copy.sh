#!/usr/bin/env bash
# Times the day's copy made at the close (bench/bench_copy: the program's own copy function on a
# generated shop whose tables are closed) against `cp` of the same table files plus `sync`, rounds
# interleaved, medians. Shops are generated once into $TW_BENCH_CACHE (default
# /tmp/tarnwick-bench-cache/copy-N, with the generator of `tarnwick --generate N`); 1,000,000 records
# take minutes the first time.
#   scripts/bench-copy.sh                      # 100,000 and 1,000,000 records
#   TW_BENCH_SIZES=100000 scripts/bench-copy.sh
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${TW_BENCH_SIZES:-100000 1000000}
rounds=${TW_BENCH_ROUNDS:-5}
cache=${TW_BENCH_CACHE:-/tmp/tarnwick-bench-cache}
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON >/dev/null
cmake --build "$build" --target bench_copy -j"${JOBS:-2}" >/dev/null
mkdir -p "$cache"
chmod 700 "$cache"
echo "| copy | records | Tarnwick | cp + sync | ratio |"
echo "|---|---|---|---|---|"
for n in $sizes; do
    shop="$cache/copy-$n"
    if [ ! -f "$shop/system.bbr" ]; then
        rm -rf "$shop"
        "$build/bench/bench_copy" --generate "$n" "$shop" >/dev/null 2>&1
    fi
    "$build/bench/bench_copy" "$shop" "$rounds" | sed "s/^| \([^|]*\)|/| \1| $n |/"
done
