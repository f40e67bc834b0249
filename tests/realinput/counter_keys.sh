#!/usr/bin/env bash
# Works the counter of the real program with real key events, as a clerk at a keyboard does: on a
# private X server with a window manager, the program runs on a freshly generated shop, the boss
# logs in, and the keys go to whatever window and box has the focus (Tab between boxes, Space on a
# list row's check box or a button, Enter, the F-keys). Paths: renting two books, returning one with
# damage (the damage box ticked with the mouse, then the book scanned), a sale to a member, a sale to
# a walk-in customer, one scanned item and a basket of three sold to walk-in customers with the keys
# after the scan counted (the first scan goes into the box the window opens with, no Tab), a member's
# basket and then the next customer's scan sold as a walk-in sale, Esc with a basket asking first, a
# top-up and a card issue. After each path the result is read back from the table files with
# sqlite3. The mouse is used only for the damage box.
#
#   counter_keys.sh TARNWICK_BINARY
#
# TARNWICK_REALINPUT_SIZE=WxH sets the screen (1280x1024 when unset).
# TARNWICK_REALINPUT_SHOTS=DIR keeps a screenshot of every step, the program's output and the
# shop's tables in DIR. Exit status: 0 when every path passed, 1 when one failed, 77 (skipped)
# when Xvfb or xdotool is not installed.

set -u
tarnwick=${1:?usage: counter_keys.sh TARNWICK_BINARY}
shots=${TARNWICK_REALINPUT_SHOTS:-}

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done
for tool in openbox sqlite3 iconv awk; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is not installed (scripts/setup.sh installs it)"
        exit 1
    fi
done
[ -x "$tarnwick" ] || { echo "FAIL: no program at $tarnwick"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-realinput.XXXXXX") || exit 1
shop=$work/shop
xvfb_pid='' wm_pid='' tw_pid=''

stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop_pid "$tw_pid"
    stop_pid "$wm_pid"
    stop_pid "$xvfb_pid"
    if [ -n "$shots" ] && [ -d "$shop" ]; then
        mkdir -p "$shots/shop" && cp "$shop"/* "$shots/shop/" 2>/dev/null
        cp "$work"/*.log "$shots/" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
mkdir -p -m 0700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
unset WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR

started=$(date +%s%N)
say() { printf '[%5.1fs] %s\n' "$(awk -v a="$(date +%s%N)" -v b="$started" 'BEGIN { print (a - b) / 1e9 }')" "$*"; }

# ---------------------------------------------------------------------------------------------
# The window system: keys, captions, focus, screenshots.

main_caption='Tarnwick2015 v4.2 正式版'
shot_no=0

shot() {
    [ -n "$shots" ] || return 0
    shot_no=$((shot_no + 1))
    if command -v import >/dev/null 2>&1; then
        import -window root "$shots/$(printf '%02d' "$shot_no")-$1.png" 2>/dev/null
    elif command -v xwd >/dev/null 2>&1 && command -v convert >/dev/null 2>&1; then
        xwd -root -silent | convert xwd:- "png:$shots/$(printf '%02d' "$shot_no")-$1.png" 2>/dev/null
    fi
}

key() { xdotool key --delay 25 "$@"; }
typ() { xdotool type --delay 10 -- "$1"; }
focused() { xdotool getwindowfocus getwindowname 2>/dev/null; }
ms() { echo $(($(date +%s%N) / 1000000)); }

problem=''
fail() {
    problem=$*
    say "  ! $*"
    shot "fail"
    return 1
}

# Waits until the window with this caption has the keyboard focus.
wait_focus() {
    local want=$1 seconds=${2:-10} deadline
    deadline=$(($(ms) + seconds * 1000))
    until [ "$(focused)" = "$want" ]; do
        if [ "$(ms)" -gt "$deadline" ]; then
            fail "after ${seconds}s the focus is on \"$(focused)\", not on \"$want\""
            return 1
        fi
        sleep 0.05
    done
}

# Waits until a box has come up over the window with this caption (the focus has left it).
wait_box_over() {
    local parent=$1 seconds=${2:-10} deadline now
    deadline=$(($(ms) + seconds * 1000))
    while :; do
        now=$(focused)
        [ -n "$now" ] && [ "$now" != "$parent" ] && return 0
        if [ "$(ms)" -gt "$deadline" ]; then
            fail "after ${seconds}s no box has come up over \"$parent\""
            return 1
        fi
        sleep 0.05
    done
}

# A message box with only an OK button: Enter presses it, and the focus goes back to its window.
answer_ok() {
    local parent=$1 name=$2
    wait_box_over "$parent" || return 1
    shot "$name"
    key Return
    wait_focus "$parent"
}

# Closes whatever is open over the main window by Escape, as a clerk would, until the main window
# has the focus again.
back_to_main() {
    for _ in $(seq 8); do
        [ "$(focused)" = "$main_caption" ] && return 0
        key Escape
        sleep 0.3
    done
    wait_focus "$main_caption" 2
}

# ---------------------------------------------------------------------------------------------
# The tables.

q() { sqlite3 -cmd '.timeout 3000' -separator '|' "$shop/$1.bbr" "$2"; }
calc() { awk "BEGIN { printf \"%.10g\", $1 }"; }
same_number() { awk -v a="$1" -v b="$2" 'BEGIN { exit !((a - b) < 1e-6 && (b - a) < 1e-6) }'; }

# Waits (briefly: every change is on disk when the action returns) until the query gives this text.
expect() {
    local table=$1 sql=$2 want=$3 what=$4 got deadline
    deadline=$(($(ms) + 3000))
    while :; do
        got=$(q "$table" "$sql")
        [ "$got" = "$want" ] && return 0
        if [ "$(ms)" -gt "$deadline" ]; then
            fail "$what: $table gives \"$got\", expected \"$want\""
            return 1
        fi
        sleep 0.1
    done
}

expect_number() {
    local table=$1 sql=$2 want=$3 what=$4 got
    got=$(q "$table" "$sql")
    same_number "${got:-0}" "$want" && return 0
    fail "$what: $table gives \"$got\", expected $want"
}

today=$(date +%Y-%-m-%-d)
long_today=$(date +%Y年%-m月%-d日)
today_s=$(date -d "$(date +%F)" +%s)

# ---------------------------------------------------------------------------------------------
# The shop.

say "generating the demo shop"
if ! printf 'pw\n' | "$tarnwick" --generate demo --data "$shop" >"$work/generate.log" 2>&1; then
    cat "$work/generate.log"
    echo "FAIL: tarnwick --generate demo did not make a shop"
    exit 1
fi

# TARNWICK_REALINPUT_PRINTER=tcp://HOST:PORT: every receipt goes to that ESC/POS printer, with no
# question (the Windows build's check sends them to a listener).
if [ -n "${TARNWICK_REALINPUT_PRINTER:-}" ]; then
    printf '\r\n[小票]\r\n打印=总是打印\r\n打印方式=ESC/POS\r\n打印机=%s\r\n' "$TARNWICK_REALINPUT_PRINTER" |
        iconv -f UTF-8 -t GBK >>"$shop/set.ini"
fi

# The alarm thresholds decide which members and books the counter accepts.
setting() {
    iconv -f GBK -t UTF-8 "$shop/set.ini" 2>/dev/null |
        awk -F= -v k="$1" '$1 == k { gsub(/[\r ]/, "", $2); print $2; exit }'
}
balance_alarm=$(setting 卡金额报警)
overdue_alarm=$(setting 超过天数)
stock_alarm=$(setting 库存数)
: "${balance_alarm:=0}" "${overdue_alarm:=0}" "${stock_alarm:=0}"

# The member for renting, returning, the member sale and the top-up: charged by daily rent, two
# books allowed, well above the balance alarm, no book out (so no overdue warning), a card valid for
# a few more days, and an ID number that no other member has.
member=''
while IFS='|' read -r name id issued days; do
    issued=$(printf '%s' "$issued" | sed 's/年/-/; s/月/-/; s/日//')
    expiry=$(date -d "$issued + ${days%%.*} days" +%s 2>/dev/null) || continue
    if [ "$expiry" -gt $((today_s + 2 * 86400)) ]; then
        member=$name member_id=$id
        break
    fi
done < <(q people "ATTACH '$shop/borrow.bbr' AS b;
    SELECT f2, f4, f12, f9 FROM people p
    WHERE f14 = 1 AND CAST(f10 AS REAL) >= 2 AND CAST(f7 AS REAL) >= $balance_alarm + 100
      AND f4 <> '' AND (SELECT count(*) FROM people o WHERE o.f4 = p.f4) = 1
      AND NOT EXISTS (SELECT 1 FROM b.borrow r WHERE r.f7 = p.f2 AND r.f15 = '未还')
    ORDER BY rowid")
[ -n "$member" ] || { echo "FAIL: the demo shop has no member fit for the check"; exit 1; }
member_value_limit=$(q people "SELECT f11 FROM people WHERE f2 = '$member'")

# Books with a barcode and a name of their own; those to rent have at least the stock alarm.
unique_books="FROM book p WHERE f1 <> '' AND (SELECT count(*) FROM book o WHERE o.f1 = p.f1) = 1
    AND (SELECT count(*) FROM book o WHERE o.f2 = p.f2) = 1"
mapfile -t rent_books < <(q book "SELECT f1 $unique_books AND CAST(f4 AS REAL) >= $stock_alarm
    ORDER BY CAST(f7 AS REAL), rowid LIMIT 2")
[ "${#rent_books[@]}" -eq 2 ] || { echo "FAIL: the demo shop has no two books to rent"; exit 1; }
rent_value=$(q book "SELECT sum(CAST(f7 AS REAL)) FROM book WHERE f1 IN ('${rent_books[0]}', '${rent_books[1]}')")
awk -v a="$rent_value" -v b="$member_value_limit" 'BEGIN { exit !(a <= b) }' ||
    { echo "FAIL: the two cheapest books are worth more than $member may take out"; exit 1; }
walk_in_book=$(q book "ATTACH '$shop/fwjg.bbr' AS g; SELECT f1 $unique_books
    AND f1 NOT IN ('${rent_books[0]}', '${rent_books[1]}') AND CAST(f4 AS REAL) >= 1
    AND f1 NOT IN (SELECT f1 FROM g.fwjg) AND f2 NOT IN (SELECT f2 FROM g.fwjg) ORDER BY rowid LIMIT 1")
# Goods for the member sale: a code and a name that no book and no other goods have.
goods=$(q fwjg "ATTACH '$shop/book.bbr' AS k; SELECT f1 FROM fwjg p WHERE f1 <> ''
    AND (SELECT count(*) FROM fwjg o WHERE o.f1 = p.f1) = 1 AND (SELECT count(*) FROM fwjg o WHERE o.f2 = p.f2) = 1
    AND f1 NOT IN (SELECT f1 FROM k.book) AND f1 NOT IN (SELECT f3 FROM k.book)
    AND f2 NOT IN (SELECT f2 FROM k.book) AND CAST(f4 AS REAL) >= 2 ORDER BY rowid LIMIT 1")
[ -n "$walk_in_book" ] && [ -n "$goods" ] || { echo "FAIL: the demo shop has no goods to sell"; exit 1; }
# Books for the scanned sales: found by their barcode alone, enough in stock that no question about
# the stock comes up, none of the books above.
mapfile -t scan_books < <(q book "ATTACH '$shop/fwjg.bbr' AS g; SELECT f1 $unique_books
    AND f1 NOT IN ('${rent_books[0]}', '${rent_books[1]}', '$walk_in_book') AND CAST(f4 AS REAL) >= 3
    AND f1 NOT IN (SELECT f1 FROM g.fwjg) AND f2 NOT IN (SELECT f2 FROM g.fwjg) ORDER BY rowid LIMIT 7")
[ "${#scan_books[@]}" -eq 7 ] || { echo "FAIL: the demo shop has no seven books for the scanned sales"; exit 1; }

# Warnings that the lists raise after the login (low stock, low balance, overdue rentals) open the
# warnings window.
warnings=$(q book "ATTACH '$shop/people.bbr' AS m;
    SELECT (SELECT count(*) FROM book WHERE CAST(f4 AS REAL) < $stock_alarm)
         + (SELECT count(*) FROM m.people WHERE CAST(f7 AS REAL) < $balance_alarm)")
while read -r day; do
    since=$(date -d "$day" +%s 2>/dev/null) || continue
    [ $(((today_s - since) / 86400)) -gt "${overdue_alarm%%.*}" ] && warnings=$((warnings + 1))
done < <(q borrow "SELECT DISTINCT f8 FROM borrow WHERE f15 = '未还'")

say "member $member ($member_id), books ${rent_books[*]}, walk-in book $walk_in_book, goods $goods"

# ---------------------------------------------------------------------------------------------
# X server, window manager, program.

Xvfb -displayfd 3 -screen 0 "${TARNWICK_REALINPUT_SIZE:-1280x1024}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
# The display number is written as the server starts; wait until it answers before using it.
for _ in $(seq 200); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
xdotool getdisplaygeometry >/dev/null 2>&1 || { cat "$work/xvfb.log"; echo "FAIL: Xvfb does not answer"; exit 1; }

# A desktop's window manager gives the focus to a window that opens and back to the one below
# when it closes; without one, no window of the program would have the keyboard.
# A window manager that could not take the display at once is started again.
for attempt in 1 2 3; do
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 200); do
        xdotool get_desktop >/dev/null 2>&1 && break
        kill -0 "$wm_pid" 2>/dev/null || break
        sleep 0.05
    done
    xdotool get_desktop >/dev/null 2>&1 && break
    kill "$wm_pid" 2>/dev/null || true
    sleep 0.5
done
xdotool get_desktop >/dev/null 2>&1 || { cat "$work/openbox.log"; echo "FAIL: openbox did not start"; exit 1; }

# A US keyboard has no key for a Chinese character; xdotool would bind one for each character it
# types, and a program that reads the key map late sees the next character's binding. The new
# member's name gets keys of its own before the program starts (spare keys 240 and on).
new_member_name=键盘测试
if command -v xkbcomp >/dev/null 2>&1 && xkbcomp -xkb "$DISPLAY" "$work/keymap.xkb" 2>/dev/null; then
    code=240
    for ((i = 0; i < ${#new_member_name}; i++)); do
        sym=$(printf 'U%04X' "'${new_member_name:i:1}")
        sed -i "s/^\( *key <I$code> {\).*/\1 [ $sym ] };/" "$work/keymap.xkb"
        code=$((code + 1))
    done
    xkbcomp "$work/keymap.xkb" "$DISPLAY" >/dev/null 2>&1
fi

say "starting tarnwick on display $DISPLAY"
"$tarnwick" --data "$shop" >"$work/tarnwick.log" 2>&1 &
tw_pid=$!

results=()
passed=0
failed=0
skipped=0
record() {
    if [ "$1" -eq 0 ]; then
        passed=$((passed + 1))
        results+=("PASS  $2")
    else
        failed=$((failed + 1))
        results+=("FAIL  $2: $problem")
    fi
    say "${results[-1]}"
}

log_in() {
    wait_focus 请输入密码 30 || return 1
    shot login
    typ pw
    key Return
    # The shop counts no float at each shift (its setting is off): the login goes straight to the
    # lists. The lists load a second after the login; their warnings come up in a window of their
    # own.
    [ "$(focused)" = 警告提醒 ] || wait_focus "$main_caption" || return 1
    if [ "$warnings" -gt 0 ]; then
        wait_focus 警告提醒 15 || return 1
        shot warnings
        key Escape
        wait_focus "$main_caption" || return 1
    else
        sleep 2
        [ "$(focused)" = "$main_caption" ] || fail "the focus went to \"$(focused)\" after the login"
    fi
}

# F3: look the member up by ID number, find each book by its barcode, tick it in the list (Tab to
# the list, Space on the row's check box), confirm, and close the window with Escape.
rent_two_books() {
    local before stock0 stock1
    before=$(q borrow "SELECT ifnull(max(rowid), 0) FROM borrow")
    stock0=$(q book "SELECT f4 FROM book WHERE f1 = '${rent_books[0]}'")
    stock1=$(q book "SELECT f4 FROM book WHERE f1 = '${rent_books[1]}'")
    key F3
    wait_focus 租借图书 || return 1
    typ "$member_id"
    key Return
    for barcode in "${rent_books[@]}"; do
        typ "$barcode"
        key Return
        shot "rent-found-$barcode"
        key Tab Home space
        wait_focus 警告 || return 1
        shot "rent-question-$barcode"
        key Return
        wait_focus 租借图书 || return 1
        expect borrow "SELECT count(*) FROM borrow WHERE rowid > $before AND f2 = '$barcode'" 1 \
            "rental of $barcode" || return 1
    done
    shot rent-done
    key Escape
    wait_focus "$main_caption" || return 1
    expect borrow "SELECT f2, f7, f8, f12, f13, f14, f15 FROM borrow WHERE rowid > $before ORDER BY rowid" \
        "${rent_books[0]}|$member|$today|待归还|0|0|未还
${rent_books[1]}|$member|$today|待归还|0|0|未还" "the two rentals" || return 1
    expect_number book "SELECT f4 FROM book WHERE f1 = '${rent_books[0]}'" "$(calc "$stock0 - 1")" \
        "stock of ${rent_books[0]}" || return 1
    expect_number book "SELECT f4 FROM book WHERE f1 = '${rent_books[1]}'" "$(calc "$stock1 - 1")" \
        "stock of ${rent_books[1]}" || return 1
    expect people "SELECT f1 FROM people WHERE f2 = '$member'" 借书中 "the member's state" || return 1
}

# F4: look the member up, tick "图书损坏赔偿" with the mouse, scan the first rental's book (the
# click leaves the focus in the scan box), confirm, type the damage into the damage window and press
# Enter, then OK the receipt.
return_with_damage() {
    local balance points journal damage=8 rowid barcode rent stock
    balance=$(q people "SELECT f7 FROM people WHERE f2 = '$member'")
    points=$(q people "SELECT f16 FROM people WHERE f2 = '$member'")
    journal=$(q kalirun "SELECT ifnull(max(rowid), 0) FROM kalirun")
    local first
    # A copy no other member has out: the scan then names this member's rental alone.
    first=$(q borrow "SELECT f2 FROM borrow o WHERE f7 = '$member' AND f15 = '未还' AND f2 <> ''
        AND NOT EXISTS (SELECT 1 FROM borrow x WHERE x.f2 = o.f2 AND x.f15 = '未还' AND x.f7 <> o.f7)
        ORDER BY rowid LIMIT 1")
    [ -n "$first" ] || { fail "$member has no book out that no other member has out too"; return 1; }
    key F4
    wait_focus 归还图书 || return 1
    typ "$member_id"
    key Return
    sleep 0.3
    click_damage_box || return 1
    shot return-list
    # The scan goes on in the search box: the book's barcode selects its rental and ticks it.
    typ "$first"
    key Return
    wait_focus 警告 || return 1
    shot return-question
    key Return
    wait_focus 损坏赔偿 || return 1
    typ "$damage"
    shot return-damage
    key Return
    wait_focus_leaves 损坏赔偿 || { fail "Enter in the damage window 损坏赔偿 does nothing"; return 1; }
    answer_ok 归还图书 return-receipt || return 1
    rowid=$(q borrow "SELECT rowid FROM borrow WHERE f7 = '$member' AND f15 = '已还' AND f8 = '$today'")
    [ -n "$rowid" ] && [ "$(printf '%s\n' "$rowid" | wc -l)" -eq 1 ] ||
        { fail "expected one returned rental of $member, found rows: ${rowid:-none}"; return 1; }
    barcode=$(q borrow "SELECT f2 FROM borrow WHERE rowid = $rowid")
    rent=$(q borrow "SELECT substr(f9, 2) FROM borrow WHERE rowid = $rowid") # one day's rent, "￥" cut
    stock=$(q book "SELECT f4 FROM book WHERE f1 = '$barcode'")
    key Escape
    wait_focus "$main_caption" || return 1
    expect borrow "SELECT f13, f15, f12 LIKE '$today %' FROM borrow WHERE rowid = $rowid" "$damage|已还|1" \
        "the returned rental" || return 1
    expect_number borrow "SELECT f14 FROM borrow WHERE rowid = $rowid" "$(calc "$rent + $damage")" \
        "the charge of the return" || return 1
    expect borrow "SELECT count(*) FROM borrow WHERE f7 = '$member' AND f15 = '未还'" 1 "the rental left open" || return 1
    expect_number people "SELECT f7 FROM people WHERE f2 = '$member'" "$(calc "$balance - $rent - $damage")" \
        "the card balance after the return" || return 1
    expect_number people "SELECT f16 FROM people WHERE f2 = '$member'" "$(calc "int(${points:-0} + $rent)")" \
        "the member points after the return" || return 1
    expect kalirun "SELECT f1, f2, f4, f6 FROM kalirun WHERE rowid > $journal ORDER BY rowid" \
        "损坏赔偿金|$member|$damage|$today
日租金收入|$member|$rent|$today" "the journal of the return" || return 1
    expect_number book "SELECT f4 FROM book WHERE f1 = '$barcode'" "$stock" "the stock after the return" || return 1
    expect people "SELECT f1 FROM people WHERE f2 = '$member'" 借书中 "the member's state" || return 1
}

# A click with the mouse on the return window's "图书损坏赔偿" box: at the left of the window's bottom
# row (the damage box under the list), as the window lays it out.
click_damage_box() {
    local info left top height
    # xwininfo's absolute place of the window's inside (xdotool's geometry counts the frame's title in
    # Y under openbox); the box's caption "图书损坏赔偿", which ticks it as the box itself does, sits in
    # the window's last row.
    info=$(xwininfo -id "$(xdotool getwindowfocus)")
    left=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left X: *//p')
    top=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left Y: *//p')
    height=$(printf '%s\n' "$info" | sed -n 's/^ *Height: *//p')
    xdotool mousemove "$((left + 77))" "$((top + height - 36))" click 1
    sleep 0.3
    [ "$(focused)" = 归还图书 ] || { fail "the click on the damage box left the focus on \"$(focused)\""; return 1; }
}

# Pixels of the scan line's red in the window that has the focus.
red_pixels() {
    import -window "$(xdotool getwindowfocus)" png:- 2>/dev/null |
        convert png:- -fuzz 12% -fill black +opaque '#d00000' -fill white -opaque '#d00000' \
            -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}

# Keys a path takes, counted: `counted` presses keys, `counted_type` types text, each character
# one key; `pressed` holds the count since the path set it to 0. A scanner's own Enter is part of
# its scan and not counted.
pressed=0
counted() {
    key "$@"
    pressed=$((pressed + $#))
}
counted_type() {
    typ "$1"
    pressed=$((pressed + ${#1}))
}

# F3: the member, then the scan of the book returned by the path before; Enter ticks the book
# the scan selected and Enter confirms: two keys after the scan, and the focus is back in the book
# box (a scan of the next book rents it too, shown by its rental).
rent_scanned_book() {
    local before barcode stock
    barcode=$(q borrow "SELECT f2 FROM borrow WHERE f7 = '$member' AND f15 = '已还' AND f8 = '$today'
        ORDER BY rowid DESC LIMIT 1")
    [ -n "$barcode" ] || { fail "no book of $member was returned today to rent again"; return 1; }
    before=$(q borrow "SELECT ifnull(max(rowid), 0) FROM borrow")
    stock=$(q book "SELECT f4 FROM book WHERE f1 = '$barcode'")
    key F3
    wait_focus 租借图书 || return 1
    typ "$member_id"
    key Return
    typ "$barcode"
    key Return
    shot rent-scanned
    pressed=0
    counted Return
    wait_focus 警告 || return 1
    shot rent-scanned-question
    counted Return
    wait_focus 租借图书 || return 1
    expect borrow "SELECT f2, f7, f15 FROM borrow WHERE rowid > $before" "$barcode|$member|未还" \
        "the rental of the scanned book" || return 1
    [ "$pressed" -le 2 ] || { fail "renting a scanned book took $pressed keys after the scan"; return 1; }
    expect_number book "SELECT f4 FROM book WHERE f1 = '$barcode'" "$(calc "$stock - 1")" \
        "stock of $barcode" || return 1
    key Escape
    wait_focus "$main_caption"
}

# F4: the customer hands a book back and the clerk scans it into the member box: the question and
# the result, two keys after the scan, and the rental is closed.
return_scanned_book() {
    local barcode balance rowid
    barcode=$(q borrow "SELECT f2 FROM borrow o WHERE f7 = '$member' AND f15 = '未还' AND f2 <> ''
        AND NOT EXISTS (SELECT 1 FROM borrow x WHERE x.f2 = o.f2 AND x.f15 = '未还' AND x.f7 <> o.f7)
        ORDER BY rowid LIMIT 1")
    [ -n "$barcode" ] || { fail "$member has no book out that no other member has out too"; return 1; }
    rowid=$(q borrow "SELECT rowid FROM borrow WHERE f7 = '$member' AND f15 = '未还' AND f2 = '$barcode'
        ORDER BY rowid LIMIT 1")
    balance=$(q people "SELECT f7 FROM people WHERE f2 = '$member'")
    key F4
    wait_focus 归还图书 || return 1
    typ "$barcode"
    key Return
    pressed=0
    wait_focus 警告 || return 1
    shot return-scanned-question
    counted Return
    wait_box_over 归还图书 || return 1
    shot return-scanned-result
    counted Return
    wait_focus 归还图书 || return 1
    [ "$pressed" -le 2 ] || { fail "returning a scanned book took $pressed keys after the scan"; return 1; }
    expect borrow "SELECT f15, f12 LIKE '$today %' FROM borrow WHERE rowid = $rowid" "已还|1" \
        "the rental of the scanned book" || return 1
    expect people "SELECT CAST(f7 AS REAL) <= $balance FROM people WHERE f2 = '$member'" 1 "the card charged" ||
        return 1
    shot return-scanned-done
    key Escape
    wait_focus "$main_caption"
}

# F3: a barcode that no book has is scanned: no box opens, the red line shows, nothing is written.
scan_unknown_barcode() {
    local rentals books red_before red_after unknown=9789999999999
    [ "$(q book "SELECT count(*) FROM book WHERE f1 = '$unknown'")" = 0 ] ||
        { fail "the demo shop has a book $unknown"; return 1; }
    rentals=$(q borrow "SELECT count(*), ifnull(max(rowid), 0) FROM borrow")
    books=$(q book "SELECT group_concat(f4) FROM book")
    key F3
    wait_focus 租借图书 || return 1
    typ "$member_id"
    key Return
    sleep 0.5
    red_before=$(red_pixels)
    typ "$unknown"
    key Return
    sleep 1
    [ "$(focused)" = 租借图书 ] || { fail "a scan of an unknown barcode brought up \"$(focused)\""; return 1; }
    red_after=$(red_pixels)
    shot scan-unknown
    [ "${red_after:-0}" -gt $((${red_before:-0} + 20)) ] ||
        { fail "no red line after the unknown scan (red pixels $red_before, then $red_after)"; return 1; }
    expect borrow "SELECT count(*), ifnull(max(rowid), 0) FROM borrow" "$rentals" "rentals after the unknown scan" ||
        return 1
    expect book "SELECT group_concat(f4) FROM book" "$books" "stocks after the unknown scan" || return 1
    key Escape
    wait_focus "$main_caption"
}

# A sale in the F5 window: find the goods by code, Tab to the list (past the hint button), Space on
# the row, confirm, type the quantity into the quantity window and press Enter, OK the receipt.
sell_ticked() {
    local code=$1 quantity=$2 name=$3
    typ "$code"
    key Return
    key Tab Tab Home
    shot "$name-found"
    key space
    wait_focus 警告 || return 1
    shot "$name-question"
    key Return
    wait_focus 购买数量 || return 1
    key ctrl+a
    typ "$quantity"
    shot "$name-quantity"
    key Return
    if ! wait_focus_leaves 购买数量; then
        fail "Enter in the quantity window 购买数量 does nothing; the sale cannot be finished by keys"
        return 1
    fi
    answer_ok 店内消费 "$name-receipt"
}

wait_focus_leaves() {
    local deadline
    deadline=$(($(ms) + 3000))
    while [ "$(focused)" = "$1" ]; do
        [ "$(ms)" -gt "$deadline" ] && return 1
        sleep 0.05
    done
}

sale_to_member() {
    local before balance points discount price stock amount received
    before=$(q sell "SELECT ifnull(max(rowid), 0) FROM sell")
    balance=$(q people "SELECT f7 FROM people WHERE f2 = '$member'")
    points=$(q people "SELECT f16 FROM people WHERE f2 = '$member'")
    discount=$(q people "SELECT CASE f15 WHEN '' THEN '1' ELSE f15 END FROM people WHERE f2 = '$member'")
    price=$(q fwjg "SELECT f3 FROM fwjg WHERE f1 = '$goods'")
    stock=$(q fwjg "SELECT f4 FROM fwjg WHERE f1 = '$goods'")
    amount=$(calc "$price * 2")
    received=$(calc "$price * 2 * $discount")
    key F5
    wait_focus 店内消费 || return 1
    typ "$member_id"
    key Return
    sell_ticked "$goods" 2 member-sale || return 1
    key Escape
    wait_focus "$main_caption" || return 1
    expect sell "SELECT f1, f3, f4, f6, f8, f9 FROM sell WHERE rowid > $before" \
        "$goods|2|￥$price|$discount|$today|$member" "the sale record" || return 1
    expect_number sell "SELECT f5 FROM sell WHERE rowid > $before" "$amount" "the amount of the sale" || return 1
    expect_number sell "SELECT f7 FROM sell WHERE rowid > $before" "$received" "the money received" || return 1
    expect_number people "SELECT f7 FROM people WHERE f2 = '$member'" "$(calc "$balance - $received")" \
        "the card balance after the sale" || return 1
    expect_number people "SELECT f16 FROM people WHERE f2 = '$member'" "$(calc "int(${points:-0}) + int($received)")" \
        "the member points after the sale" || return 1
    expect_number fwjg "SELECT f4 FROM fwjg WHERE f1 = '$goods'" "$(calc "$stock - 2")" "the goods' stock" || return 1
}

# No member looked up: the customer pays the full price; the quantity is left at its "1".
walk_in_sale() {
    local before price stock cards
    before=$(q sell "SELECT ifnull(max(rowid), 0) FROM sell")
    price=$(q book "SELECT f7 FROM book WHERE f1 = '$walk_in_book'")
    stock=$(q book "SELECT f4 FROM book WHERE f1 = '$walk_in_book'")
    cards=$(q people "SELECT group_concat(f7) FROM people")
    key F5
    wait_focus 店内消费 || return 1
    # The window opens ready for a scan: the goods' code goes into the box it opens with.
    sell_ticked "$walk_in_book" 1 walk-in-sale || return 1
    key Escape
    wait_focus "$main_caption" || return 1
    expect sell "SELECT f1, f3, f4, f6, f8, ifnull(f9, '') FROM sell WHERE rowid > $before" \
        "$walk_in_book|1|￥$price|非会员无折扣|$today|" "the walk-in sale record" || return 1
    expect_number sell "SELECT f5 FROM sell WHERE rowid > $before" "$price" "the amount of the walk-in sale" || return 1
    expect_number sell "SELECT f7 FROM sell WHERE rowid > $before" "$price" "the money received" || return 1
    expect_number book "SELECT f4 FROM book WHERE f1 = '$walk_in_book'" "$(calc "$stock - 1")" \
        "the stock after the walk-in sale" || return 1
    expect people "SELECT group_concat(f7) FROM people" "$cards" "no card charged" || return 1
}


# The books' stock before a sale, as "barcode=stock" lines.
stock_of() {
    local b
    for b in "$@"; do
        printf '%s=%s\n' "$b" "$(q book "SELECT f4 FROM book WHERE f1 = '$b'")"
    done
}
stock_lowered() {
    local line b s
    while IFS='=' read -r b s; do
        [ -n "$b" ] || continue
        expect_number book "SELECT f4 FROM book WHERE f1 = '$b'" "$(calc "$s - 1")" "the stock of $b" || return 1
    done <<<"$1"
}

# F5, one scan into the box the window opens with (no Tab); then Enter in the empty box sells the
# basket, and Enter takes the total as the cash: two keys after the scan (at most three allowed).
scan_sale_to_walk_in() {
    local before price stocks cards book=${scan_books[0]}
    before=$(q sell "SELECT ifnull(max(rowid), 0) FROM sell")
    price=$(q book "SELECT f7 FROM book WHERE f1 = '$book'")
    stocks=$(stock_of "$book")
    cards=$(q people "SELECT group_concat(f7) FROM people")
    key F5
    wait_focus 店内消费 || return 1
    typ "$book"
    key Return
    shot scan-one-scanned
    pressed=0
    counted Return
    wait_focus 结账 || return 1
    shot scan-one-checkout
    counted Return
    wait_focus 店内消费 || return 1
    shot scan-one-sold
    say "  keys after the scan: $pressed"
    [ "$pressed" -le 3 ] || { fail "selling one scanned item took $pressed keys after the scan (at most 3)"; return 1; }
    key Escape
    wait_focus "$main_caption" || return 1
    expect sell "SELECT f1, f3, f4, f6, f8, ifnull(f9, '') FROM sell WHERE rowid > $before" \
        "$book|1|￥$price|非会员无折扣|$today|" "the scanned sale" || return 1
    expect_number sell "SELECT f7 FROM sell WHERE rowid > $before" "$price" "the money received" || return 1
    stock_lowered "$stocks" || return 1
    expect people "SELECT group_concat(f7) FROM people" "$cards" "no card charged" || return 1
}

# Three books scanned into the basket, Enter in the empty box, the cash typed over the total, Enter.
basket_of_three_with_cash() {
    local before total cash stocks cards books=("${scan_books[@]:1:3}")
    before=$(q sell "SELECT ifnull(max(rowid), 0) FROM sell")
    total=$(q book "SELECT sum(CAST(f7 AS REAL)) FROM book WHERE f1 IN ('${books[0]}', '${books[1]}', '${books[2]}')")
    cash=$(awk -v t="$total" 'BEGIN { printf "%d", int(t / 10) * 10 + 20 }')
    stocks=$(stock_of "${books[@]}")
    cards=$(q people "SELECT group_concat(f7) FROM people")
    key F5
    wait_focus 店内消费 || return 1
    for b in "${books[@]}"; do
        typ "$b"
        key Return
    done
    shot basket-scanned
    pressed=0
    counted Return
    wait_focus 结账 || return 1
    counted_type "$cash"
    shot basket-cash
    counted Return
    wait_focus 店内消费 || return 1
    shot basket-sold
    say "  keys after the scans: $pressed (cash $cash for $total)"
    [ "$pressed" -le $((2 + ${#cash})) ] ||
        { fail "the basket took $pressed keys after the scans (at most $((2 + ${#cash})))"; return 1; }
    key Escape
    wait_focus "$main_caption" || return 1
    expect sell "SELECT group_concat(f1 || '|' || f3 || '|' || f6 || '|' || ifnull(f9, ''), ' ') FROM
        (SELECT * FROM sell WHERE rowid > $before ORDER BY rowid)" \
        "${books[0]}|1|非会员无折扣| ${books[1]}|1|非会员无折扣| ${books[2]}|1|非会员无折扣|" \
        "the three sale records" || return 1
    expect_number sell "SELECT sum(CAST(f7 AS REAL)) FROM sell WHERE rowid > $before" "$total" \
        "the money received for the basket" || return 1
    stock_lowered "$stocks" || return 1
    expect people "SELECT group_concat(f7) FROM people" "$cards" "no card charged" || return 1
}

# F5: the member's card and a book scanned, Enter, Enter: the member's basket. The checkout ends
# the customer: the next customer's scan, Enter, Enter is a walk-in sale (the cash window), two keys
# after the scan, and no card is charged.
member_basket_then_walk_in() {
    local before balance cards mine=${scan_books[4]} next=${scan_books[5]}
    before=$(q sell "SELECT ifnull(max(rowid), 0) FROM sell")
    balance=$(q people "SELECT f7 FROM people WHERE f2 = '$member'")
    key F5
    wait_focus 店内消费 || return 1
    typ "$member_id"
    key Return
    typ "$mine"
    key Return
    key Return
    wait_focus 结账 || return 1
    shot member-basket-checkout
    key Return
    wait_focus 店内消费 || return 1
    expect sell "SELECT f1, f9 FROM sell WHERE rowid > $before" "$mine|$member" "the member's basket" || return 1
    cards=$(q people "SELECT group_concat(f7) FROM people")
    typ "$next"
    key Return
    pressed=0
    counted Return
    wait_focus 结账 || return 1
    shot next-customer-checkout
    counted Return
    wait_focus 店内消费 || return 1
    shot next-customer-sold
    say "  next customer: $pressed keys after the scan"
    [ "$pressed" -le 2 ] || { fail "the next customer's sale took $pressed keys after the scan"; return 1; }
    expect sell "SELECT f1, f6, ifnull(f9, '') FROM sell WHERE rowid > $before ORDER BY rowid" \
        "$mine|$(q people "SELECT CASE f15 WHEN '' THEN '1' ELSE f15 END FROM people WHERE f2 = '$member'")|$member
$next|非会员无折扣|" "the next customer's walk-in sale" || return 1
    expect people "SELECT group_concat(f7) FROM people" "$cards" "no card charged for the next customer" || return 1
    key Escape
    wait_focus "$main_caption"
}

# F5, one scan, Esc: the question "放弃这笔销售吗？" comes first and Enter keeps the sale (No is the
# default); the basket is then sold, and Esc with the empty basket closes at once.
escape_with_basket() {
    local before book=${scan_books[6]}
    before=$(q sell "SELECT ifnull(max(rowid), 0) FROM sell")
    key F5
    wait_focus 店内消费 || return 1
    typ "$book"
    key Return
    pressed=0
    counted Escape
    wait_box_over 店内消费 || return 1
    shot escape-question
    counted Return
    wait_focus 店内消费 || return 1
    expect sell "SELECT count(*) FROM sell WHERE rowid > $before" 0 "nothing sold at the question" || return 1
    key Return
    wait_focus 结账 || return 1
    key Return
    wait_focus 店内消费 || return 1
    expect sell "SELECT f1 FROM sell WHERE rowid > $before" "$book" "the basket kept and sold" || return 1
    key Escape
    wait_focus "$main_caption" || return 1
    say "  Esc with a basket: $pressed keys to keep the sale"
}

# F6: the ID number goes into the search box the window opens with, Enter finds the member and
# moves to the amount, Enter books it, Enter closes the message: four keys besides the typing.
# Then "abc" as the amount is refused with the focus left in the amount, nothing written, and the
# amount typed over it books.
top_up() {
    local balance journal extra
    balance=$(q people "SELECT f7 FROM people WHERE f2 = '$member'")
    journal=$(q kalirun "SELECT ifnull(max(rowid), 0) FROM kalirun")
    pressed=0
    counted F6
    wait_focus 会员充值 || return 1
    counted_type "$member_id"
    counted Return
    counted_type 100
    shot top-up
    counted Return
    pressed=$((pressed + 1)) # the Enter of answer_ok
    answer_ok 会员充值 top-up-receipt || return 1
    extra=$((pressed - ${#member_id} - 3))
    say "  top-up: $pressed keys, $extra besides the ID number and the amount"
    [ "$extra" -le 4 ] || { fail "a top-up takes $extra keys besides the typing, expected at most 4"; return 1; }
    expect_number people "SELECT f7 FROM people WHERE f2 = '$member'" "$(calc "$balance + 100")" \
        "the card balance after the top-up" || return 1
    expect kalirun "SELECT f1, f2, f4, f6 FROM kalirun WHERE rowid > $journal" "会员充值收入|$member|100|$today" \
        "the journal of the top-up" || return 1

    # The window is empty again with the focus in the search box.
    typ "$member_id"
    key Return
    typ abc
    key Return
    answer_ok 会员充值 top-up-refused || return 1
    expect_number people "SELECT f7 FROM people WHERE f2 = '$member'" "$(calc "$balance + 100")" \
        "the card balance after a refused top-up" || return 1
    expect kalirun "SELECT count(*) FROM kalirun WHERE rowid > $journal" 1 "the journal after a refused top-up" ||
        return 1
    typ 50
    key Return
    answer_ok 会员充值 top-up-corrected || return 1
    key Escape
    wait_focus "$main_caption" || return 1
    expect_number people "SELECT f7 FROM people WHERE f2 = '$member'" "$(calc "$balance + 150")" \
        "the card balance after the corrected top-up" || return 1
    expect kalirun "SELECT f1, f2, f4, f6 FROM kalirun WHERE rowid > $journal ORDER BY rowid" \
        "会员充值收入|$member|100|$today
会员充值收入|$member|50|$today" "the journal of the two top-ups" || return 1
}

# F2: the window opens on the ID number; Tab through name, sex (Down picks "男"), mobile and card
# type (Space opens its list, Home and Enter pick the first type), then Tab on to "保存" (the
# filled-in boxes are skipped; the issue date takes a Tab for each of its three parts) and Space.
issue_card() {
    local name=$new_member_name id=110101199003071234 mobile=13812345678 journal type
    [ "$(q people "SELECT count(*) FROM people WHERE f2 = '$name' OR f4 = '$id'")" = 0 ] ||
        { fail "the demo shop already has $name or $id"; return 1; }
    journal=$(q kalirun "SELECT ifnull(max(rowid), 0) FROM kalirun")
    type=$(q kaleixing "SELECT f1, f2, f3, f4, f5, f6, CASE f8 WHEN '1' THEN 1 ELSE 0 END, f7 FROM kaleixing ORDER BY rowid LIMIT 1")
    key F2
    wait_focus 会员办卡 || return 1
    typ "$id"
    key Tab
    typ "$name"
    key Tab Down Tab
    typ "$mobile"
    key Tab space
    sleep 0.3
    key Home Return
    key Tab Tab Tab Tab
    shot card-filled
    key space
    answer_ok 会员办卡 card-receipt || return 1
    key Escape
    wait_focus "$main_caption" || return 1
    IFS='|' read -r tname tprepaid tdeposit tdays tbooks tvalue tdaily tdiscount <<<"$type"
    expect people "SELECT f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f14, f15 FROM people WHERE f2 = '$name'" \
        "未借书|$name|男|$id|$mobile|$tname|$tprepaid|$tdeposit|$tdays|$tbooks|$tvalue|$long_today|$tdaily|$tdiscount" \
        "the new member" || return 1
    expect kalirun "SELECT f1, f2, f3, f4, f5, f6 FROM kalirun WHERE rowid > $journal" \
        "会员办卡|$name|男|$tprepaid|$mobile|$today" "the journal of the card issue" || return 1
}

run_path() {
    local what=$1 fn=$2
    problem=''
    say "$what"
    if ! back_to_main; then
        record 1 "$what"
        return
    fi
    "$fn"
    record $? "$what"
}

problem=''
say "logging in as 老板"
log_in
record $? "login as 老板 and the lists' warnings"
if [ "$failed" -eq 0 ]; then
    run_path "F3 rent two books" rent_two_books
    if [ "$failed" -eq 0 ]; then
        run_path "F4 return one with damage" return_with_damage
        run_path "F3 rent a scanned book, two keys" rent_scanned_book
        run_path "F4 return a book by scanning it, two keys" return_scanned_book
    else
        skipped=$((skipped + 1))
        results+=("SKIP  F4 return one with damage: there are no rentals to return")
    fi
    run_path "F3 scan of an unknown barcode" scan_unknown_barcode
    run_path "F5 sale to a member" sale_to_member
    run_path "F5 walk-in sale" walk_in_sale
    run_path "F5 one scanned item to a walk-in, keys counted" scan_sale_to_walk_in
    run_path "F5 basket of three with cash, keys counted" basket_of_three_with_cash
    run_path "F5 member's basket, then the next customer's scan is a walk-in sale" member_basket_then_walk_in
    run_path "F5 Esc with a basket asks, Enter keeps it" escape_with_basket
    run_path "F6 top-up" top_up
    run_path "F2 card issue" issue_card
fi
shot end

if ! kill -0 "$tw_pid" 2>/dev/null; then
    failed=$((failed + 1))
    results+=("FAIL  the program ended during the check")
fi
echo
echo "Program output:"
sed 's/^/  /' "$work/tarnwick.log"
echo
printf '%s\n' "${results[@]}"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
