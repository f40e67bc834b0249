#!/usr/bin/env bash
# Times `tarnwick --generate N` against plain SQLite inserting the same rows (reference_generate:
# the same schema, indexes, 50,000-row transactions, rollback journal and synchronous=EXTRA), rounds
# interleaved, and prints both medians. N defaults to 1000000; rounds to 1 (TW_BENCH_ROUNDS).
#   scripts/bench-generate.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-1000000}
rounds=${TW_BENCH_ROUNDS:-1}
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON >/dev/null
cmake --build "$build" --target tarnwick reference_generate -j"${JOBS:-2}" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ours=() ref=()
for r in $(seq "$rounds"); do
    rm -rf "$work/shop" "$work/ref"
    mkdir -p "$work/ref"
    start=$(date +%s%N)
    printf 'bench\n' | "$build/src/tarnwick" --generate "$n" --data "$work/shop" >/dev/null 2>&1
    ours+=("$(( ($(date +%s%N) - start) / 1000000 ))")
    ref+=("$("$build/bench/reference_generate" "$work/shop" "$work/ref" 2>/dev/null |
        python3 -c 'import json,sys; print(int(json.load(sys.stdin)["s"] * 1000))')")
    echo "bench-generate: round $r: tarnwick ${ours[-1]} ms, plain SQLite inserts ${ref[-1]} ms" >&2
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
m1=$(median "${ours[@]}") m2=$(median "${ref[@]}")
python3 -c "print(f'| generation of the shop | $n | {$m1/1000:.1f} s | {$m2/1000:.1f} s | {$m1/$m2:.2f}x |')"
