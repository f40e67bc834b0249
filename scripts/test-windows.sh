#!/usr/bin/env bash
# Tries the Windows build under Wine and fails on any fault. Run by hand (not by .ci/run: the first
# build of the libraries takes over an hour):
#   1. builds the program, its installer and the Windows test programs (scripts/windows.sh --tests);
#   2. runs those test programs under Wine;
#   3. installs with the installer (silent) into a fresh Wine prefix and works the installed
#      tarnwick.com and tarnwick.exe: a shop in a folder with a Chinese name and a space, the day
#      report read back by pdftotext, labels read by zbarimg, the overdue list opened by LibreOffice,
#      a GBK supplier list, a second start refused, a kill during --generate;
#   4. works the counter with real X key events on Xvfb at 1366x768 (tests/realinput/counter_keys.sh
#      driving the Windows program) and keeps its screenshots;
#   5. a receipt to an ESC/POS listener on 127.0.0.1 from the Windows program.
#
#   scripts/test-windows.sh [--no-build]
#
# TARNWICK_WINDOWS_CTEST=0 leaves out step 2 (the test programs take about eight minutes under Wine).
# Screenshots and logs stay in ${XDG_CACHE_HOME:-~/.cache}/tarnwick-win/test-results.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-win"
prefix="$cache/prefix"
results="$cache/test-results"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

packages=(locales postgresql postgresql-client wine64 wine xvfb xauth xdotool x11-utils imagemagick openbox poppler-utils zbar-tools
  libreoffice-calc-nogui sqlite3 fonts-noto-cjk python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Wine takes the Windows code page from the locale: a Chinese one needs it generated.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

if [ "${1:-}" != "--no-build" ]; then
  "$here/scripts/windows.sh" --tests || { echo "FAIL: the Windows build"; exit 1; }
fi
version=$(sed -n 's/^project(Tarnwick VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
setup="$here/dist/tarnwick-$version-win64-setup.exe"
[ -f "$setup" ] || { echo "FAIL: no installer at $setup"; exit 1; }

wine=$(command -v wine64 || dpkg -L wine64 | grep -E '/wine64$' | head -1)
[ -x "$wine" ] || { echo "FAIL: wine64 not found"; exit 1; }
wineserver=$(command -v wineserver || dpkg -L wine64 | grep -E '/wineserver(64)?$' | head -1)

rm -rf "$results"
mkdir -p "$results"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-wine.XXXXXX")
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# Wine would otherwise put the installer's shortcuts into this machine's own menus and desktop.
export HOME="$work/home" WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
# A Chinese Windows: its ANSI code page is GBK (936), as at the shops' counters.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
mkdir -p "$HOME"
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE WAYLAND_DISPLAY

xvfb_pid='' pg_dir=''
cleanup() {
  "$wineserver" -k 2>/dev/null
  [ -n "$pg_dir" ] && "$here/scripts/pg-test-server.sh" stop "$pg_dir" >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

Xvfb :93 -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:93
"$wine" wineboot -i >/dev/null 2>&1
# The counters' Windows has Microsoft YaHei or SimSun; this Wine has no Chinese font at all. The
# test prefix borrows Debian's for the windows to show (the installer ships none).
noto=$(fc-list ':lang=zh-cn' file | grep -m1 -E 'NotoSansCJK-Regular|NotoSansCJK' | cut -d: -f1)
if [ -n "$noto" ]; then
  cp "$noto" "$WINEPREFIX/drive_c/windows/Fonts/"
  cat >"$work/fonts.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"Microsoft YaHei"="Noto Sans CJK SC"
"SimSun"="Noto Sans CJK SC"
"MS Shell Dlg"="Noto Sans CJK SC"
"MS Shell Dlg 2"="Noto Sans CJK SC"
"Tahoma"="Noto Sans CJK SC"
REG
  "$wine" regedit "$work/fonts.reg" >/dev/null 2>&1
fi

# ------------------------------------------------------------------ 2. the test programs under Wine
mingw_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
winpthread=$(dirname "$(find /usr/x86_64-w64-mingw32 -name libwinpthread-1.dll | head -1)")
to_win() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
export WINEPATH="$(to_win "$prefix/bin");$(to_win "$mingw_dlls");$(to_win "$winpthread")"
export QT_PLUGIN_PATH="$(to_win "$prefix/plugins")"
bld="$cache/build/tarnwick"
# The server's tests talk to a throwaway PostgreSQL server on 127.0.0.1, as on Debian.
if [ -z "${TARNWICK_TEST_SERVER:-}" ]; then
  pg_dir=$(mktemp -d /tmp/tarnwick-pg.XXXXXX)
  TARNWICK_TEST_SERVER=$("$here/scripts/pg-test-server.sh" start "$pg_dir") || { echo "FAIL: no test server"; exit 1; }
  export TARNWICK_TEST_SERVER
fi
echo "== the test programs under Wine"
if [ "${TARNWICK_WINDOWS_CTEST:-1}" = 0 ]; then
  echo "(skipped: TARNWICK_WINDOWS_CTEST=0)"
elif (cd "$bld" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 >"$results/ctest.log" 2>&1); then
  pass "$(grep -E 'tests passed' "$results/ctest.log")"
else
  grep -E 'Failed|FAIL!|tests passed' "$results/ctest.log" | head -40
  fail "test programs under Wine (see $results/ctest.log)"
fi
unset WINEPATH QT_PLUGIN_PATH

# ------------------------------------------------------------------ 3. the installed program
echo "== the installer"
if "$wine" "$setup" /S >"$results/setup.log" 2>&1; then
  pass "silent install"
else
  fail "silent install"
fi
user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local 2>/dev/null | grep -v /Public/ | head -1)
installed="$user_dir/Programs/Tarnwick"
[ -f "$installed/tarnwick.exe" ] && pass "installed into %LOCALAPPDATA%\\Programs\\Tarnwick" || fail "no tarnwick.exe in $installed"
ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/*.lnk 2>/dev/null \
  | grep -q 'Tarnwick 租书店' && pass "Start-menu entry" || fail "no Start-menu entry 'Tarnwick 租书店'"

# The console program, as cmd.exe starts it; its output is in the console's code page (GBK).
twc() { "$wine" "$installed/tarnwick.com" "$@" 2>"$work/err" | iconv -f GBK -t UTF-8; cat "$work/err" | iconv -f GBK -t UTF-8 >&2; }
shop_unix="$work/店 的数据"
shop=$(to_win "$shop_unix")
out="$work/输出"
mkdir -p "$out"

echo "== the command line"
if printf 'pw\n' | twc --generate demo --data "$shop" >"$results/generate.log" 2>&1 && [ -f "$shop_unix/book.bbr" ]; then
  pass "--generate demo into a folder with a Chinese name and a space"
else
  fail "--generate demo ($(tail -3 "$results/generate.log"))"
fi
today=$(date +%F)
if twc --report 2000-01-01 "$today" --pdf "$(to_win "$out/日结报表.pdf")" --data "$shop" >"$results/report.log" 2>&1 &&
  pdftotext "$out/日结报表.pdf" - | grep -q '日结报表'; then
  pass "--report: pdftotext reads 日结报表"
else
  fail "--report ($(tail -3 "$results/report.log"))"
fi
if twc --labels books --pdf "$(to_win "$out/labels.pdf")" --data "$shop" >"$results/labels.log" 2>&1 &&
  pdftoppm -r 300 -f 1 -l 1 -png "$out/labels.pdf" "$work/labels" && zbarimg -q "$work"/labels*.png >"$results/zbar.log" 2>&1 &&
  [ "$(wc -l <"$results/zbar.log")" -ge 10 ]; then
  pass "--labels books: zbarimg reads $(wc -l <"$results/zbar.log") barcodes on page 1"
else
  fail "--labels books ($(tail -3 "$results/labels.log"))"
fi
if twc --overdue --xlsx "$(to_win "$out/overdue.xlsx")" --data "$shop" >"$results/overdue.log" 2>&1 &&
  (cd "$work" && timeout 120 libreoffice --headless --convert-to csv --outdir "$work" "$out/overdue.xlsx" >/dev/null 2>&1) &&
  [ -s "$work/overdue.csv" ]; then
  pass "--overdue --xlsx: LibreOffice reads $(wc -l <"$work/overdue.csv") rows"
else
  fail "--overdue --xlsx ($(tail -3 "$results/overdue.log"))"
fi
printf '条形码,书名,数量,定价,类型\r\n6900000000014,在酒吧里等你,2,25,小说\r\n' | iconv -f UTF-8 -t GBK >"$out/进货单.csv"
if twc --import-books "$(to_win "$out/进货单.csv")" --data "$shop" >"$results/import.log" 2>&1 &&
  sqlite3 "$shop_unix/book.bbr" "select count(*) from book where f2='在酒吧里等你' or f3='在酒吧里等你'" 2>/dev/null | grep -q '^1$'; then
  pass "--import-books of a GBK list"
else
  fail "--import-books ($(tail -3 "$results/import.log"))"
fi

echo "== the lock"
"$wine" "$installed/tarnwick.exe" --data "$shop" >"$results/first.log" 2>&1 &
first=$!
sleep 8
timeout 60 "$wine" "$installed/tarnwick.com" --data "$shop" >"$work/second.out" 2>"$work/second.err" &
second=$!
sleep 6
import -window root "$results/second-start.png" 2>/dev/null
xdotool key Return 2>/dev/null
wait "$second"
second_rc=$?
if [ "$second_rc" -ne 0 ] && iconv -f GBK -t UTF-8 "$work/second.err" | grep -q '程序已在运行'; then
  pass "a second start on the same folder is refused: 程序已在运行"
else
  fail "second start: rc=$second_rc, $(iconv -f GBK -t UTF-8 "$work/second.err" | tail -2)"
fi
"$wineserver" -k 2>/dev/null
wait "$first" 2>/dev/null

echo "== a kill during --generate"
killed_unix="$work/被中断的店"
(printf 'pw\n' | "$wine" "$installed/tarnwick.com" --generate 200000 --data "$(to_win "$killed_unix")" >/dev/null 2>&1) &
for _ in $(seq 100); do
  [ -f "$killed_unix/book.bbr" ] && break
  sleep 0.2
done
sleep 2
"$wineserver" -k 2>/dev/null
sleep 1
twc --report 2000-01-01 "$today" --pdf "$(to_win "$out/after-kill.pdf")" --data "$(to_win "$killed_unix")" >"$results/after-kill.log" 2>&1
rc=$?
if [ $rc -ne 0 ] && grep -qE '数据|生成|不完整|损坏|丢失' "$results/after-kill.log"; then
  pass "after a kill during --generate the next use names the damage: $(head -1 "$results/after-kill.log")"
elif [ $rc -eq 0 ]; then
  pass "after a kill during --generate the shop was recovered (report written)"
else
  fail "after a kill: rc=$rc $(head -3 "$results/after-kill.log")"
fi

# ------------------------------------------------------------------ 5. a receipt to a listener
echo "== a receipt printer on 127.0.0.1"
python3 - "$work/receipt.bin" >"$work/listener.port" <<'PY' &
import socket, sys
# Every connection: the program's probes come and go; the jobs' bytes are kept, and the paper-status
# question is answered "paper in".
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
s.settimeout(600)
data = b""
try:
    while True:
        c, _ = s.accept(); c.settimeout(2)
        try:
            while True:
                b = c.recv(65536)
                if not b:
                    break
                data += b
                if b"\x10\x04" in b:
                    c.sendall(b"\x12")
        except OSError:
            pass
        c.close()
        open(sys.argv[1], "wb").write(data)
except OSError:
    pass
PY
listener=$!
sleep 1
port=$(head -1 "$work/listener.port")
echo "== (the receipt is printed from the counter run below, on port $port)"

# ------------------------------------------------------------------ 4. the counter, with real keys
echo "== the counter with X key events (tests/realinput/counter_keys.sh)"
"$wineserver" -k 2>/dev/null
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
xvfb_pid=''
cat >"$work/tarnwick-wine" <<EOF
#!/bin/bash
# The Windows program under Wine, as counter_keys.sh starts the program.
unset QT_QPA_PLATFORM
args=()
for a in "\$@"; do
  if [[ "\$a" == /* ]]; then a=\$("$wine" winepath -w "\$a" 2>/dev/null | tr -d '\r'); fi
  args+=("\$a")
done
exec "$wine" "$installed/tarnwick.com" "\${args[@]}"
EOF
chmod +x "$work/tarnwick-wine"
mkdir -p "$results/counter"
if TARNWICK_REALINPUT_SHOTS="$results/counter" TARNWICK_REALINPUT_SIZE=1366x768 \
  TARNWICK_REALINPUT_PRINTER="tcp://127.0.0.1:$port" \
  "$here/tests/realinput/counter_keys.sh" "$work/tarnwick-wine" >"$results/counter.log" 2>&1; then
  pass "the counter under Wine: $(grep -cE 'ok|PASS' "$results/counter.log") steps"
else
  tail -15 "$results/counter.log"
  fail "the counter under Wine (see $results/counter.log and the screenshots)"
fi
"$wineserver" -k 2>/dev/null
kill "$listener" 2>/dev/null
wait "$listener" 2>/dev/null
if [ -s "$work/receipt.bin" ] && grep -qa $'\x1b@' "$work/receipt.bin"; then
  cp "$work/receipt.bin" "$results/"
  pass "an ESC/POS receipt reached the listener ($(stat -c %s "$work/receipt.bin") bytes)"
else
  fail "no ESC/POS receipt reached the listener"
fi

echo
if [ "$failures" -eq 0 ]; then
  echo "All Windows checks passed under Wine. Results: $results"
  exit 0
fi
echo "$failures Windows checks failed. Results: $results"
exit 1
