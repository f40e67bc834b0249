#!/usr/bin/env bash
# Picks what a timed session (tarnwick-bench, bench/reference_session) works with in a
# shop's folder, reading the table files with sqlite3, and prints it as key=value lines:
#   the alarm thresholds of set.ini, two members who can rent today (a valid card paid by daily rent, money well above the alarm, no
#   book out, an ID number and a name no other member has), one book for each of them (a barcode and
#   a title of its own, enough stock, cheap enough for both cards), goods to sell (a code and a name
#   of their own, plenty in stock), the text of the book search and the amount of the top-ups.
# Members and books come from the second half of their files, where a scan would take longest.
#
#   scripts/bench-plan.sh SHOP_FOLDER > plan
set -euo pipefail
shop=${1:?usage: bench-plan.sh SHOP_FOLDER}
for f in people book borrow fwjg; do
    [ -f "$shop/$f.bbr" ] || { echo "bench-plan: no $f.bbr in $shop" >&2; exit 1; }
done

q() { sqlite3 -batch -noheader -separator '|' "$shop/$1.bbr" "$2"; }
# set.ini is kept in GBK; an absent key counts as 0.
setting() {
    iconv -f GBK -t UTF-8 "$shop/set.ini" 2>/dev/null |
        awk -F= -v k="$1" '$1 == k { gsub(/[\r ]/, "", $2); print $2; exit }'
}
balance_alarm=$(setting 卡金额报警)
overdue_days=$(setting 超过天数)
stock_alarm=$(setting 库存数)
: "${balance_alarm:=0}" "${overdue_days:=0}" "${stock_alarm:=0}"
today_s=$(date -d "$(date +%F)" +%s)

names=() ids=() limits=()
while IFS='|' read -r name id issued days limit; do
    issued=$(printf '%s' "$issued" | sed 's/年/-/; s/月/-/; s/日//')
    expiry=$(date -d "$issued + ${days%%.*} days" +%s 2>/dev/null) || continue
    [ "$expiry" -gt $((today_s + 2 * 86400)) ] || continue
    names+=("$name") ids+=("$id") limits+=("$limit")
    [ ${#names[@]} -ge 2 ] && break
done < <(q people "ATTACH '$shop/borrow.bbr' AS b;
    SELECT f2, f4, f12, f9, f11 FROM people p
    WHERE rowid > (SELECT max(rowid) / 2 FROM people)
      AND f14 = 1 AND CAST(f10 AS REAL) >= 1 AND CAST(f7 AS REAL) >= $balance_alarm + 20
      AND f4 <> '' AND f2 <> ''
      AND (SELECT count(*) FROM people o WHERE o.f4 = p.f4) = 1
      AND (SELECT count(*) FROM people o WHERE o.f2 = p.f2) = 1
      AND NOT EXISTS (SELECT 1 FROM b.borrow r WHERE r.f7 = p.f2 AND r.f15 = '未还')
    ORDER BY rowid")
[ ${#names[@]} -eq 2 ] || { echo "bench-plan: $shop has no two members who can rent today" >&2; exit 1; }
price_limit=$(awk -v a="${limits[0]}" -v b="${limits[1]}" 'BEGIN { print (a < b ? a : b) + 0 }')

mapfile -t books < <(q book "SELECT f1 || '|' || f2 FROM book p
    WHERE rowid > (SELECT max(rowid) / 2 FROM book)
      AND f1 <> '' AND f2 <> '' AND CAST(f4 AS REAL) >= $stock_alarm + 2 AND CAST(f7 AS REAL) <= $price_limit
      AND (SELECT count(*) FROM book o WHERE o.f1 = p.f1) = 1
      AND (SELECT count(*) FROM book o WHERE o.f2 = p.f2) = 1
    ORDER BY rowid LIMIT 2")
[ ${#books[@]} -eq 2 ] || { echo "bench-plan: $shop has no two books to rent" >&2; exit 1; }

goods=$(q fwjg "ATTACH '$shop/book.bbr' AS k; SELECT f1 || '|' || f2 FROM fwjg p
    WHERE f1 <> '' AND f2 <> '' AND CAST(f4 AS REAL) >= 100
      AND (SELECT count(*) FROM fwjg o WHERE o.f1 = p.f1) = 1
      AND (SELECT count(*) FROM fwjg o WHERE o.f2 = p.f2) = 1
      AND f1 NOT IN (SELECT f1 FROM k.book) AND f2 NOT IN (SELECT f2 FROM k.book)
    ORDER BY rowid LIMIT 1")
[ -n "$goods" ] || { echo "bench-plan: $shop has no goods to sell" >&2; exit 1; }

cat <<EOF
member1_name=${names[0]}
member1_id=${ids[0]}
member2_name=${names[1]}
member2_id=${ids[1]}
book1_barcode=${books[0]%%|*}
book1_name=${books[0]#*|}
book2_barcode=${books[1]%%|*}
book2_name=${books[1]#*|}
goods_code=${goods%%|*}
goods_name=${goods#*|}
book_search=${TW_BENCH_SEARCH:-春夜}
topup_amount=25
balance_alarm=$balance_alarm
overdue_days=$overdue_days
stock_alarm=$stock_alarm
EOF
