#!/usr/bin/env bash
# What a clerk waits for, measured on the real program: `tarnwick --bench-session` plays one working
# session through the windows (login, rentals, returns, sales, top-ups, ten reloads of each big
# list, the export of the member list, a book search) on generated shops, and
# bench/reference_session does the same reads and durable commits with the SQLite C API on a copy
# of the same files. Prints a Markdown table of the medians.
#
#   scripts/bench-session.sh                          100,000 and 1,000,000 records
#   TW_BENCH_SIZES=100000 scripts/bench-session.sh    one size
#
# Builds tarnwick and the reference (Release, in build-bench/). The shops are generated once with
# `tarnwick --generate N` (boss password "bench") into $TW_BENCH_CACHE (default
# /tmp/tarnwick-bench-cache, one session-N folder a size) and reused. Rounds alternate, program then
# reference, each on a fresh copy of the shop (the copy is not timed): at least 5 rounds at 100,000
# records and 3 at 1,000,000 (TW_BENCH_ROUNDS sets them all). In each round the process first plays
# one untimed session on its copy, then the timed one: the program checks every table file in full
# the first time it opens a file it did not close itself (a copied or restored folder), which a
# shop meets only after a restore or a crash, so the timed session starts as a working day does,
# after a clean close. That first session's start-up figures are reported on rows of their own.
# The program runs headless (QT_QPA_PLATFORM=offscreen); exported lists go to a temporary folder.
# The raw figures of the last run stay in build-bench/bench-session/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh --tests >/dev/null

build=${BENCH_BUILD_DIR:-build-bench}
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON >/dev/null
cmake --build "$build" --target tarnwick reference_session -j"${JOBS:-2}" >/dev/null
tarnwick=$root/$build/src/tarnwick
reference=$root/$build/bench/reference_session
[ -x "$tarnwick" ] && [ -x "$reference" ] || { echo "bench-session: the build made no tarnwick or reference_session" >&2; exit 1; }

cache=${TW_BENCH_CACHE:-/tmp/tarnwick-bench-cache}
sizes=${TW_BENCH_SIZES:-100000,1000000}
password=bench
results=$root/$build/bench-session
rm -rf "$results"
mkdir -p "$results" "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-session.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Nothing lands in the user's documents or runtime folders.
mkdir -p -m 0700 "$work/config" "$work/docs" "$work/runtime"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$work/docs" >"$work/config/user-dirs.dirs"
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export TARNWICK_BENCH_PASSWORD=$password TARNWICK_BENCH_EXPORT_DIR=$work/docs

load() { cut -d' ' -f1-3 /proc/loadavg; }
load_start=$(load)

# The shop of that size, generated once.
shop_of() {
    local n=$1 dir=$cache/session-$1
    if [ ! -f "$dir/complete" ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
        echo "bench-session: generating the $n-record shop into $dir/shop" >&2
        local started=$SECONDS
        printf '%s\n' "$password" | "$tarnwick" --generate "$n" --data "$dir/shop" >"$dir/generate.log" 2>&1 ||
            { cat "$dir/generate.log" >&2; echo "bench-session: generation failed" >&2; exit 1; }
        touch "$dir/complete"
        echo "bench-session: generated in $((SECONDS - started)) s" >&2
    fi
    echo "$dir/shop"
}

# One process on a fresh copy: an untimed session, then the timed one.
round() {
    local who=$1 n=$2 r=$3 shop=$4 copy=$work/copy
    rm -rf "$copy"
    cp -a "$shop" "$copy"
    sync
    local pass
    for pass in first timed; do
        local out=$results/$n-$who-$r-$pass.json log=$results/$n-$who-$r-$pass.log
        if [ "$who" = tarnwick ]; then
            TARNWICK_BENCH_LAUNCHED_NS=$(date +%s%N) timeout 3600 \
                "$tarnwick" --bench-session "$out" --data "$copy" >"$log" 2>&1
        else
            TARNWICK_BENCH_LAUNCHED_NS=$(date +%s%N) timeout 3600 \
                "$reference" --data "$copy" --out "$out" >"$log" 2>&1
        fi || { tail -n 20 "$log" >&2; echo "bench-session: $who failed on $n records (round $r, $pass)" >&2; exit 1; }
    done
    rm -rf "$copy" "$work/docs"/*
}

IFS=, read -r -a size_list <<<"$sizes"
for n in "${size_list[@]}"; do
    shop=$(shop_of "$n")
    export TARNWICK_BENCH_PLAN=$results/plan-$n
    scripts/bench-plan.sh "$shop" >"$TARNWICK_BENCH_PLAN"
    rounds=${TW_BENCH_ROUNDS:-$([ "$n" -ge 1000000 ] && echo 3 || echo 5)}
    indexes=$(for t in people book borrow kalirun sell; do
        sqlite3 "$shop/$t.bbr" "SELECT name FROM sqlite_master WHERE type = 'index'"
    done | paste -sd' ' -)
    echo "$n|${indexes:-none}" >>"$results/indexes"
    for r in $(seq "$rounds"); do
        echo "bench-session: $n records, round $r of $rounds" >&2
        round tarnwick "$n" "$r" "$shop"
        round reference "$n" "$r" "$shop"
    done
done
load_end=$(load)

python3 - "$results" "$sizes" <<'EOF'
import glob, json, os, statistics, sys

results, sizes = sys.argv[1], [int(s) for s in sys.argv[2].split(',') if s]
names = [
    ("launch_to_login", "launch to the login window"),
    ("login_password", "login: Enter to the login window closed (password check)"),
    ("login_to_lists", "login: Enter to the three lists filled (password check included, 1 s start timer left out)"),
    ("lookup_first", "member lookup at the rent desk, first"),
    ("lookup_second", "member lookup at the rent desk, second"),
    ("rental_first", "rental of one book, first"),
    ("rental_second", "rental of one book, second"),
    ("return_first", "return of that book, first"),
    ("return_second", "return of that book, second"),
    ("sale_first", "sale to a member, first"),
    ("sale_second", "sale to a member, second"),
    ("topup_first", "top-up, first"),
    ("topup_second", "top-up, second"),
    ("member_reload_first", "member list reload, first of 10"),
    ("member_reload_10th", "member list reload, 10th"),
    ("member_reload_median", "member list reload, median of 10"),
    ("book_reload_first", "book list reload, first of 10"),
    ("book_reload_10th", "book list reload, 10th"),
    ("book_reload_median", "book list reload, median of 10"),
    ("book_search", "book search in the book list"),
    ("export_member_list", "export of the member list"),
    ("peak_rss_mb", "peak memory (VmHWM)"),
]
fresh = [("launch_to_login", "launch to the login window, first session on a fresh copy"),
         ("login_to_lists", "login to the lists filled, first session on a fresh copy")]

def load(size, who, kind):
    runs = []
    for path in sorted(glob.glob(os.path.join(results, f"{size}-{who}-*-{kind}.json"))):
        figures = {}
        with open(path) as f:
            for line in f:
                o = json.loads(line)
                figures[o["figure"]] = o.get("ms", o.get("mb"))
        runs.append(figures)
    return runs

def median(runs, key):
    values = [r[key] for r in runs if key in r]
    return statistics.median(values) if values else None

def cell(v, unit):
    if v is None:
        return "—"
    return f"{v:.1f} {unit}" if v >= 10 else f"{v:.2f} {unit}"

print("| Figure | Records | Tarnwick (median) | Reference (median) | Ratio |")
print("|---|---:|---:|---:|---:|")
for size in sizes:
    rows = []
    timed = {who: load(size, who, "timed") for who in ("tarnwick", "reference")}
    first = {who: load(size, who, "first") for who in ("tarnwick", "reference")}
    for key, label in names:
        rows.append((label, median(timed["tarnwick"], key), median(timed["reference"], key),
                     "MB" if key == "peak_rss_mb" else "ms"))
    for key, label in fresh:
        rows.append((label, median(first["tarnwick"], key), median(first["reference"], key), "ms"))
    for label, a, b, unit in rows:
        ratio = f"{a / b:.2f}x" if a is not None and b else "—"
        print(f"| {label} | {size} | {cell(a, unit)} | {cell(b, unit)} | {ratio} |")
    print(f"\n{len(timed['tarnwick'])} rounds of each at {size} records.", file=sys.stderr)
EOF

echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), load average $load_start at the start, $load_end at the end."
while IFS='|' read -r n idx; do
    echo "Indexes in the $n-record shop's files: $idx."
done <"$results/indexes"
echo "Raw figures: $results"
