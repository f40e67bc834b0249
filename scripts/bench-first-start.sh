#!/usr/bin/env bash
# The first start on a copied folder (after a copy, a restore or a crash), when every table file is
# checked before it is used, against SQLite's own `PRAGMA quick_check` of the same files. Each round
# copies the generated shop afresh (not timed), runs `sqlite3 FILE 'PRAGMA quick_check'` on every
# table file of the copy, then plays two sessions of `tarnwick-bench` on it: the first
# start, which checks every table, and a start after that session's clean close, which checks
# nothing. Prints the medians as a Markdown table: the first start's login to the three lists
# filled beside the quick_check of every table plus the clean start's login to the lists (the
# reading of the lists), and the first start's first return of a book beside its second.
#
#   scripts/bench-first-start.sh [N]     N records (default 100000); TW_BENCH_ROUNDS rounds (5)
#
# The shop is generated once with `tarnwick --generate N` into $TW_BENCH_CACHE (default
# /tmp/tarnwick-bench-cache/session-N, shared with scripts/bench-session.sh). Builds tarnwick and
# tarnwick-bench in $BENCH_BUILD_DIR (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
n=${1:-100000}
rounds=${TW_BENCH_ROUNDS:-5}
build=${BENCH_BUILD_DIR:-build-bench}
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tarnwick tarnwick-bench -j"${JOBS:-2}" >/dev/null
tarnwick=$root/$build/src/tarnwick
session=$root/$build/bench/tarnwick-bench
password=bench

cache=${TW_BENCH_CACHE:-/tmp/tarnwick-bench-cache}
dir=$cache/session-$n
if [ ! -f "$dir/complete" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "bench-first-start: generating the $n-record shop into $dir/shop" >&2
    printf '%s\n' "$password" | "$tarnwick" --generate "$n" --data "$dir/shop" >"$dir/generate.log" 2>&1 ||
        { cat "$dir/generate.log" >&2; exit 1; }
    touch "$dir/complete"
fi
shop=$dir/shop

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-first-start.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p -m 0700 "$work/config" "$work/docs" "$work/runtime" "$work/results"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$work/docs" >"$work/config/user-dirs.dirs"
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export TARNWICK_BENCH_PASSWORD=$password TARNWICK_BENCH_EXPORT_DIR=$work/docs
export TARNWICK_BENCH_PLAN=$work/plan
scripts/bench-plan.sh "$shop" >"$TARNWICK_BENCH_PLAN"

for r in $(seq "$rounds"); do
    echo "bench-first-start: $n records, round $r of $rounds" >&2
    copy=$work/copy
    rm -rf "$copy"
    cp -a "$shop" "$copy"
    sync
    start=$(date +%s%N)
    for f in "$copy"/*.bbr; do
        [ "$(sqlite3 "$f" 'PRAGMA quick_check')" = ok ] || { echo "bench-first-start: quick_check of $f" >&2; exit 1; }
    done
    echo "{\"figure\": \"quick_check\", \"ms\": $(( ($(date +%s%N) - start) / 1000 ))e-3}" >"$work/results/$r-quick.json"
    for pass in first clean; do
        TARNWICK_BENCH_LAUNCHED_NS=$(date +%s%N) timeout 3600 \
            "$session" --out "$work/results/$r-$pass.json" --data "$copy" >"$work/results/$r-$pass.log" 2>&1 ||
            { tail -n 20 "$work/results/$r-$pass.log" >&2; exit 1; }
    done
    rm -rf "$work/docs"/*
done

python3 - "$work/results" "$n" <<'PY'
import glob, json, os, statistics, sys
results, n = sys.argv[1], int(sys.argv[2])
def load(kind):
    runs = []
    for path in sorted(glob.glob(os.path.join(results, f"*-{kind}.json"))):
        with open(path) as f:
            runs.append({o["figure"]: o.get("ms") for o in map(json.loads, f)})
    return runs
def median(runs, key):
    return statistics.median(r[key] for r in runs)
first, clean, quick = load("first"), load("clean"), load("quick")
lists_first = median(first, "login_to_lists")
lists_clean = median(clean, "login_to_lists")
qc = median(quick, "quick_check")
ret1, ret2 = median(first, "return_first"), median(first, "return_second")
print(f"| figure | records | ms |")
print(f"|---|---|---|")
print(f"| first start on a copied folder: login to the three lists filled (every table checked) | {n} | {lists_first:.1f} |")
print(f"| sqlite3 FILE 'PRAGMA quick_check' of every table file (process starts included) | {n} | {qc:.1f} |")
print(f"| start after a clean close: login to the three lists filled (reading the lists) | {n} | {lists_clean:.1f} |")
print(f"| bound: 2 x quick_check + reading the lists | {n} | {2 * qc + lists_clean:.1f} |")
print(f"| first start: its first return of a book | {n} | {ret1:.1f} |")
print(f"| first start: its second return | {n} | {ret2:.1f} |")
print(f"\nfirst start against the bound: {lists_first / (2 * qc + lists_clean):.2f}; first return against the second: {ret1 / ret2:.2f}x ({len(first)} rounds)")
PY
