#!/usr/bin/env bash
# What a clerk waits for, measured on the real program: `tarnwick-bench` (bench/, the program's own
# libraries and windows) plays one working session through the windows (login, rentals, returns, sales, top-ups, ten reloads of each big
# list, the export of the member list, a book search) on generated shops, and a reference program
# does the same reads and commits beside it. Two engines: the shop as a folder of table files, where
# bench/reference_session makes the same durable commits with the SQLite C API on a copy of the same
# files, and the shop on a PostgreSQL server, where bench/reference_session_pg sends the same
# transactions through libpq to its own import of the same shop. Prints a Markdown table of the
# medians, one row a figure, engine and size.
#
#   scripts/bench-session.sh                          both engines, 100,000 and 1,000,000 records
#   TW_BENCH_SIZES=100000 scripts/bench-session.sh    one size
#   TW_BENCH_ENGINES=server scripts/bench-session.sh  one engine (files, server; default both)
#
# Builds tarnwick, tarnwick-bench and the references (Release, in build-bench/, JOBS parallel jobs,
# default 2). The
# shops are generated once with `tarnwick --generate N` (boss password "bench") into $TW_BENCH_CACHE
# (default /tmp/tarnwick-bench-cache, one session-N folder a size) and reused. Rounds alternate,
# program then reference, each on a fresh shop that is not timed: a copy of the folder, or for the
# server a new database on one throwaway server (scripts/pg-test-server.sh, started once, on this
# machine) that `tarnwick --import` fills from the folder, then VACUUM ANALYZE and a CHECKPOINT, so
# that neither autovacuum nor a checkpoint of the import falls into a timed session. At least 5
# rounds at 100,000 records and 3 at 1,000,000 (TW_BENCH_ROUNDS sets them all). In each round the
# process first plays one untimed session on its shop, then the timed one: the program checks every
# table file in full the first time it opens a file it did not close itself (a copied or restored
# folder), which a shop meets only after a restore or a crash, so the timed session starts as a
# working day does, after a clean close; on the server the first session meets cold caches. That
# first session's start-up figures, and its first and second return, are reported on rows of their
# own. On the server the reference
# round also times psql reading the member rows the member list shows (`psql -c "SELECT ... FROM
# people ORDER BY k" > /dev/null`, process start and connection included, median of 10), reported
# beside the program's member list reload. The program runs headless (QT_QPA_PLATFORM=offscreen);
# exported lists go to a temporary folder. The raw figures of the last run stay in
# build-bench/bench-session/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh --tests >/dev/null

build=${BENCH_BUILD_DIR:-build-bench}
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON >/dev/null
engines=${TW_BENCH_ENGINES:-files,server}
IFS=, read -r -a engine_list <<<"$engines"
targets=(tarnwick tarnwick-bench)
for engine in "${engine_list[@]}"; do
    case $engine in
        files) targets+=(reference_session) ;;
        server) targets+=(reference_session_pg) ;;
        *) echo "bench-session: no engine '$engine' (files, server)" >&2; exit 2 ;;
    esac
done
cmake --build "$build" --target "${targets[@]}" -j"${JOBS:-2}" >/dev/null
tarnwick=$root/$build/src/tarnwick
session=$root/$build/bench/tarnwick-bench
reference=$root/$build/bench/reference_session
reference_pg=$root/$build/bench/reference_session_pg
for t in "${targets[@]}"; do
    case $t in
        tarnwick) bin=$tarnwick ;; tarnwick-bench) bin=$session ;; reference_session) bin=$reference ;;
        *) bin=$reference_pg ;;
    esac
    [ -x "$bin" ] || { echo "bench-session: the build made no $t" >&2; exit 1; }
done

cache=${TW_BENCH_CACHE:-/tmp/tarnwick-bench-cache}
sizes=${TW_BENCH_SIZES:-100000,1000000}
password=bench
results=$root/$build/bench-session
rm -rf "$results"
mkdir -p "$results" "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-session.XXXXXX")
pgdir=""
cleanup() {
    [ -z "$pgdir" ] || "$root/scripts/pg-test-server.sh" stop "$pgdir" || true
    rm -rf "$work"
}
trap cleanup EXIT

# The server: one for the whole run, on this machine; each round gets databases of its own.
server=""
if [[ ",$engines," == *,server,* ]]; then
    # Under /tmp itself: the server's user must reach the folder.
    pgdir=$(mktemp -d /tmp/tarnwick-bench-pg.XXXXXX)
    server=$(scripts/pg-test-server.sh start "$pgdir" | sed 's/ *dbname=[^ ]*//')
    [ -n "$server" ] || { echo "bench-session: the server did not start" >&2; exit 1; }
fi
sql() { psql -X -q -v ON_ERROR_STOP=1 "$server dbname=$1" "${@:2}"; }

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

fail_round() {
    tail -n 20 "$1" >&2
    echo "bench-session: $2" >&2
    exit 1
}

# One process on a fresh copy: an untimed session, then the timed one.
round_files() {
    local who=$1 n=$2 r=$3 shop=$4 copy=$work/copy
    rm -rf "$copy"
    cp -a "$shop" "$copy"
    sync
    local pass
    for pass in first timed; do
        local out=$results/files-$n-$who-$r-$pass.json log=$results/files-$n-$who-$r-$pass.log
        if [ "$who" = tarnwick ]; then
            TARNWICK_BENCH_LAUNCHED_NS=$(date +%s%N) timeout 3600 \
                "$session" --out "$out" --data "$copy" >"$log" 2>&1
        else
            TARNWICK_BENCH_LAUNCHED_NS=$(date +%s%N) timeout 3600 \
                "$reference" --data "$copy" --out "$out" >"$log" 2>&1
        fi || fail_round "$log" "$who failed on $n records (files, round $r, $pass)"
    done
    rm -rf "$copy" "$work/docs"/*
}

# The shop imported into a new database; the import is not timed.
import_shop() {
    local db=$1 shop=$2 log=$3
    sql postgres -c "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
    timeout 3600 "$tarnwick" --import "$shop" --server "$server dbname=$db" >"$log" 2>&1 ||
        fail_round "$log" "the import of $shop into $db failed"
    sql "$db" -c "VACUUM ANALYZE" -c "CHECKPOINT"
    sync
}

# psql reading the rows of the member list, from its start to its end: median of 10 runs, in ms.
psql_member_rows() {
    local db=$1 times=() i start
    for i in $(seq 10); do
        start=$(date +%s%N)
        psql -X "$server dbname=$db" -c "SELECT f1, f2, f3, f4, f5, f6, f7, f9, f12, f16 FROM people ORDER BY k" \
            >/dev/null
        times+=($(($(date +%s%N) - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f", (t[5] + t[6]) / 2 / 1e6 }'
}

# One process on a freshly imported shop on the server: an untimed session, then the timed one.
round_server() {
    local who=$1 n=$2 r=$3 shop=$4 db=tw_bench_$1
    import_shop "$db" "$shop" "$results/server-$n-$who-$r-import.log"
    local counter=$work/counter pass
    for pass in first timed; do
        local out=$results/server-$n-$who-$r-$pass.json log=$results/server-$n-$who-$r-$pass.log
        rm -rf "$counter"
        mkdir -m 0700 "$counter"
        if [ "$who" = tarnwick ]; then
            TARNWICK_BENCH_LAUNCHED_NS=$(date +%s%N) timeout 3600 \
                "$session" --out "$out" --server "$server dbname=$db" --data "$counter" >"$log" 2>&1
        else
            TARNWICK_BENCH_LAUNCHED_NS=$(date +%s%N) timeout 3600 \
                "$reference_pg" --server "$server dbname=$db" --out "$out" >"$log" 2>&1
        fi || fail_round "$log" "$who failed on $n records (server, round $r, $pass)"
    done
    if [ "$who" = reference ]; then
        printf '{"figure": "member_list_psql", "ms": %s}\n' "$(psql_member_rows "$db")" \
            >>"$results/server-$n-$who-$r-timed.json"
    fi
    if [ ! -f "$results/server-indexes-$n" ]; then
        sql "$db" -At -c "SELECT indexname FROM pg_indexes WHERE schemaname = 'public' AND indexname NOT LIKE '%pkey'
                          ORDER BY tablename <> 'people', tablename <> 'book', tablename <> 'borrow', tablename, length(indexname), indexname" |
            paste -sd' ' - >"$results/server-indexes-$n"
    fi
    sql postgres -c "DROP DATABASE $db"
    rm -rf "$counter" "$work/docs"/*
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
    sqlite3 "$shop/people.bbr" "SELECT count(*) FROM people" >"$results/members-$n"
    for r in $(seq "$rounds"); do
        for engine in "${engine_list[@]}"; do
            echo "bench-session: $n records, $engine, round $r of $rounds" >&2
            "round_$engine" tarnwick "$n" "$r" "$shop"
            "round_$engine" reference "$n" "$r" "$shop"
        done
    done
done
load_end=$(load)

python3 - "$results" "$sizes" "$engines" <<'EOF'
import glob, json, os, statistics, sys

results, sizes = sys.argv[1], [int(s) for s in sys.argv[2].split(',') if s]
engines = [e for e in sys.argv[3].split(',') if e]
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
actions = [("rental", "rental of one book"), ("return", "return of that book"), ("sale", "sale to a member"),
           ("topup", "top-up")]
fresh = [("launch_to_login", "launch to the login window, first session on a fresh copy"),
         ("login_to_lists", "login to the lists filled, first session on a fresh copy"),
         ("return_first", "return of that book, first, first session on a fresh copy"),
         ("return_second", "return of that book, second, first session on a fresh copy")]

def load(engine, size, who, kind):
    runs = []
    for path in sorted(glob.glob(os.path.join(results, f"{engine}-{size}-{who}-*-{kind}.json"))):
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

print("| Figure | Engine | Records | Tarnwick (median) | Reference (median) | Ratio |")
print("|---|---|---:|---:|---:|---:|")
for size in sizes:
    for engine in engines:
        rows = []
        timed = {who: load(engine, size, who, "timed") for who in ("tarnwick", "reference")}
        first = {who: load(engine, size, who, "first") for who in ("tarnwick", "reference")}
        if not timed["tarnwick"]:
            continue
        for key, label in names:
            rows.append((label, median(timed["tarnwick"], key), median(timed["reference"], key),
                         "MB" if key == "peak_rss_mb" else "ms"))
        # What the store alone takes of an action, its transaction from start to commit, beside
        # the reference's action, which is nothing but its transaction.
        for action, label in actions:
            for nth in ("first", "second"):
                key = f"{action}_{nth}"
                rows.append((f"{label}, {nth}: its transaction alone", median(timed["tarnwick"], key + "_transaction"),
                             median(timed["reference"], key), "ms"))
        for key, label in fresh:
            rows.append((label, median(first["tarnwick"], key), median(first["reference"], key), "ms"))
        if engine == "server" and median(timed["tarnwick"], "member_reload_median") is not None:
            with open(os.path.join(results, f"members-{size}")) as f:
                members = int(f.read())
            rows.append((f"member list at {members:,} members: reload (median of 10) against psql reading its rows",
                         median(timed["tarnwick"], "member_reload_median"),
                         median(timed["reference"], "member_list_psql"), "ms"))
        for label, a, b, unit in rows:
            ratio = f"{a / b:.2f}x" if a is not None and b else "—"
            print(f"| {label} | {engine} | {size} | {cell(a, unit)} | {cell(b, unit)} | {ratio} |")
        print(f"\n{len(timed['tarnwick'])} rounds of each on {engine} at {size} records.", file=sys.stderr)
EOF

echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), load average $load_start at the start, $load_end at the end."
while IFS='|' read -r n idx; do
    echo "Indexes in the $n-record shop's files: $idx."
    [ ! -f "$results/server-indexes-$n" ] || echo "Indexes in its database on the server (on (field, k)): $(cat "$results/server-indexes-$n")."
done <"$results/indexes"
if [ -n "$server" ]; then
    echo "Server: $(sql postgres -At -c "SELECT 'PostgreSQL ' || current_setting('server_version') || ' on 127.0.0.1, fsync ' ||
        current_setting('fsync') || ', synchronous_commit ' || current_setting('synchronous_commit') ||
        ', shared_buffers ' || current_setting('shared_buffers')")."
fi
echo "Raw figures: $results"
