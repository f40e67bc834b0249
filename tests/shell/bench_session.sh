#!/usr/bin/env bash
# `tarnwick-bench` on a tiny generated shop, headless: the session is played through the
# windows to its end, every figure is written and positive, the export lands in the documents
# folder it was given, and a session that cannot be played (no password, a wrong password, options
# that do not go together) says so and fails instead of hanging or writing a clean result. Nothing
# here judges a speed.
#
#   bench_session.sh TARNWICK_BINARY TARNWICK_BENCH_BINARY BENCH_PLAN_SCRIPT
set -u
usage="usage: bench_session.sh TARNWICK_BINARY TARNWICK_BENCH_BINARY BENCH_PLAN_SCRIPT"
tarnwick=${1:?$usage}
bench=${2:?$usage}
plan_script=${3:?$usage}

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p -m 0700 "$work/config" "$work/docs" "$work/runtime"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$work/docs" >"$work/config/user-dirs.dirs"
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
unset TARNWICK_BENCH_LAUNCHED_NS

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

if ! printf 'pw\n' | "$tarnwick" --generate 200 --data "$work/shop" >"$work/generate.log" 2>&1; then
    cat "$work/generate.log"
    echo "FAIL: tarnwick --generate 200 made no shop"
    exit 1
fi
"$plan_script" "$work/shop" >"$work/plan" || { echo "FAIL: no plan for the shop"; exit 1; }
cp -a "$work/shop" "$work/pristine"

# Runs a session on a fresh copy of the shop; the exit code and output stay in $code and $work/log.
session() {
    rm -rf "$work/copy" "$work/out.json"
    cp -a "$work/pristine" "$work/copy"
    timeout 120 env "$@" "$bench" --out "$work/out.json" --data "$work/copy" >"$work/log" 2>&1
    code=$?
}

# The whole session.
session TARNWICK_BENCH_PASSWORD=pw TARNWICK_BENCH_PLAN="$work/plan"
if [ "$code" -ne 0 ]; then
    tail -n 30 "$work/log"
    fail "the session ended with exit code $code"
fi
expected="launch_to_login login_password login_to_lists lookup_first lookup_second rental_first rental_second
    return_first return_second sale_first sale_second topup_first topup_second
    rental_first_transaction rental_second_transaction return_first_transaction return_second_transaction
    sale_first_transaction sale_second_transaction topup_first_transaction topup_second_transaction
    member_reload_first
    member_reload_10th member_reload_median export_member_list book_reload_first book_reload_10th
    book_reload_median book_search peak_rss_mb"
for figure in $expected; do
    value=$(awk -v f="$figure" -F'"' '$4 == f { sub(/^: */, "", $7); sub(/ *}.*$/, "", $7); print $7; exit }' \
        "$work/out.json" 2>/dev/null)
    if [ -z "$value" ]; then
        fail "no figure $figure"
    elif ! awk -v v="$value" 'BEGIN { exit !(v + 0 > 0) }'; then
        fail "$figure is $value, not a positive number"
    fi
done
lines=$(wc -l <"$work/out.json" 2>/dev/null || echo 0)
[ "$lines" -eq "$(echo $expected | wc -w)" ] || fail "the result holds $lines lines, not one a figure"
tail -n 1 "$work/out.json" 2>/dev/null | grep -q '"peak_rss_mb"' || fail "the peak memory is not the last figure"
# The session really worked the shop: two rentals made and returned, two sales, two top-ups.
returned=$(sqlite3 "$work/copy/borrow.bbr" "SELECT count(*) FROM borrow WHERE f15 = '已还'")
returned_before=$(sqlite3 "$work/pristine/borrow.bbr" "SELECT count(*) FROM borrow WHERE f15 = '已还'")
[ "$returned" -eq $((returned_before + 2)) ] || fail "expected two more returned rentals, found $((returned - returned_before))"
sales=$(sqlite3 "$work/copy/sell.bbr" "SELECT count(*) FROM sell")
sales_before=$(sqlite3 "$work/pristine/sell.bbr" "SELECT count(*) FROM sell")
[ "$sales" -eq $((sales_before + 2)) ] || fail "expected two more sales, found $((sales - sales_before))"
ls "$work/docs"/Tarnwick导出/*.xlsx >/dev/null 2>&1 || fail "the member list was not exported into the documents folder"

# Without the password the session does not start.
session TARNWICK_BENCH_PLAN="$work/plan"
[ "$code" -eq 1 ] || fail "without TARNWICK_BENCH_PASSWORD the exit code is $code, not 1"
grep -q TARNWICK_BENCH_PASSWORD "$work/log" || fail "without the password the program does not name the variable"
[ ! -e "$work/out.json" ] || fail "a session that did not start wrote figures"

# A wrong password: the login fails, the session stops with what it measured and an error.
session TARNWICK_BENCH_PASSWORD=wrong TARNWICK_BENCH_PLAN="$work/plan"
[ "$code" -eq 1 ] || fail "with a wrong password the exit code is $code, not 1"
grep -q "the login window stayed open" "$work/log" || fail "with a wrong password the program does not say why it stopped"
grep -q '"launch_to_login"' "$work/out.json" 2>/dev/null || fail "the stopped session did not keep its first figure"

# Arguments it does not take, or a folder without a shop: refused before anything is touched.
for args in "--out $work/x.json --init --data $work/other" "--data $work/other" "--out $work/x.json"; do
    # shellcheck disable=SC2086
    "$bench" $args >"$work/log" 2>&1
    code=$?
    [ "$code" -eq 2 ] || fail "tarnwick-bench $args gives exit code $code, not 2"
done
TARNWICK_BENCH_PASSWORD=pw TARNWICK_BENCH_PLAN="$work/plan" "$bench" --out "$work/x.json" --data "$work/other" \
    >"$work/log" 2>&1
code=$?
[ "$code" -eq 1 ] || fail "tarnwick-bench on a folder without a shop gives exit code $code, not 1"
[ ! -e "$work/other" ] || fail "tarnwick-bench touched a data folder it refused"
[ ! -e "$work/x.json" ] || fail "a refused session wrote figures"

# The shipped program has no benchmark in it.
"$tarnwick" --bench-session "$work/x.json" --data "$work/other" >"$work/log" 2>&1
code=$?
[ "$code" -eq 2 ] || fail "tarnwick --bench-session gives exit code $code, not 2"
[ ! -e "$work/other" ] || fail "tarnwick --bench-session touched the data folder"

[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
