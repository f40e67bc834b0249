#!/usr/bin/env bash
# Sets up and builds Tarnwick, creates the demo shop (a few card types, about 50 books, 20 members,
# open and overdue rentals, a day of sales) the first time, and starts the program on it.
# The boss password of the demo shop is asked for on the terminal (read from standard input when
# that is not a terminal). The folder: $TARNWICK_DEMO_DIR, else ${XDG_DATA_HOME:-~/.local/share}/tarnwick-demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
TARGET=tarnwick scripts/build.sh
DEMO_DIR=${TARNWICK_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/tarnwick-demo}
if [ ! -e "$DEMO_DIR/system.bbr" ]; then
  if [ -t 0 ]; then
    while true; do
      read -r -s -p "演示店老板的密码: " password; echo
      read -r -s -p "再输入一次: " again; echo
      if [ -z "$password" ]; then
        echo "密码不能为空" >&2
      elif [ "$password" != "$again" ]; then
        echo "两次输入的密码不一致" >&2
      else
        break
      fi
    done
  else
    IFS= read -r password || true
    if [ -z "$password" ]; then
      echo "demo.sh: no password on standard input" >&2
      exit 1
    fi
  fi
  mkdir -p "$DEMO_DIR"
  printf '%s\n' "$password" | build/src/tarnwick --generate demo --data "$DEMO_DIR"
  unset password again
  echo "演示店已生成：$DEMO_DIR"
  echo "登录时操作员选“老板”，密码是刚才设定的密码。"
fi
exec build/src/tarnwick --data "$DEMO_DIR" "$@"
