#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests.
#
#   scripts/pg-test-server.sh start DIR   initdb into DIR/data, start a server on 127.0.0.1 on a free
#                                         port (socket in DIR, log in DIR/server.log) and print its
#                                         libpq conninfo (also kept in DIR/conninfo)
#   scripts/pg-test-server.sh stop DIR    stop that server and remove DIR
#   scripts/pg-test-server.sh halt DIR [fast|immediate]
#                                         stop that server but keep DIR (fast: sessions are told and
#                                         ended, the default; immediate: killed, as a crash would)
#   scripts/pg-test-server.sh resume DIR  start a halted server again on its port
#
# The superuser is "tarnwick" with trust authentication: the server listens on 127.0.0.1 and on a
# socket in DIR only, and lives as long as one test run. PostgreSQL refuses to run as root, so as
# root DIR is handed to the "postgres" system user and initdb and pg_ctl run as that user.
set -euo pipefail

die() {
  echo "pg-test-server: $*" >&2
  exit 1
}

usage() {
  die "usage: $0 start DIR | stop DIR | halt DIR [fast|immediate] | resume DIR"
}

[ $# -eq 2 ] || { [ $# -eq 3 ] && [ "$1" = halt ]; } || usage
action=$1
dir=$2
halt_mode=${3:-fast}
case "$halt_mode" in fast | immediate) ;; *) usage ;; esac
[ -n "$dir" ] || usage
# Marks a folder this script made a server in; stop removes only such a folder.
marker=.tarnwick-pg-test-server

bindir=""
for d in $(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V -r); do
  if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && [ -x "$d/pg_isready" ]; then
    bindir=$d
    break
  fi
done
[ -n "$bindir" ] || die "no PostgreSQL server found in /usr/lib/postgresql/*/bin (run scripts/setup.sh --tests)"

server_user=""
if [ "$(id -u)" -eq 0 ]; then
  server_user=postgres
  id "$server_user" >/dev/null 2>&1 || die "running as root, but there is no '$server_user' user to run the server as"
fi

# Runs a command as the user that owns the server.
as_owner() {
  if [ -n "$server_user" ]; then
    runuser -u "$server_user" -- "$@"
  else
    "$@"
  fi
}

start() {
  mkdir -p "$dir" || die "cannot create $dir"
  dir=$(cd "$dir" && pwd -P)
  [ -z "$(ls -A "$dir")" ] || die "$dir is not empty; give a new or empty folder"
  touch "$dir/$marker"
  if [ -n "$server_user" ]; then
    chown -R "$server_user:" "$dir" || die "cannot hand $dir to the user $server_user"
    as_owner test -w "$dir" ||
      die "the user $server_user cannot write to $dir (a parent folder is closed to it); use a folder under /tmp"
  fi
  # A unix socket path holds at most 107 bytes; the name is .s.PGSQL.<port> plus ".lock".
  [ ${#dir} -le 80 ] || die "$dir is too long a path for the server's socket (at most 80 characters)"

  cd "$dir"
  if ! as_owner "$bindir/initdb" -D "$dir/data" -U tarnwick --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
    --no-instructions >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    die "initdb failed (output above, also in $dir/initdb.log)"
  fi
  local quoted_dir=${dir//\'/\'\'}
  echo "include 'tarnwick.conf'" | as_owner tee -a "$dir/data/postgresql.conf" >/dev/null

  local port="" log_lines
  for _ in $(seq 1 20); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 12000))
    # Something already answers there: try another port without starting.
    if timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null; then
      port=""
      continue
    fi
    as_owner tee "$dir/data/tarnwick.conf" >/dev/null <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$quoted_dir'
fsync = on
EOF
    log_lines=0
    [ -f "$dir/server.log" ] && log_lines=$(wc -l <"$dir/server.log")
    if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -s start >&2; then
      break
    fi
    # Another process took the port between the check and the start: try another one.
    if [ -f "$dir/server.log" ] && tail -n +"$((log_lines + 1))" "$dir/server.log" | grep -q "Address already in use"; then
      echo "pg-test-server: port $port was taken, trying another" >&2
      port=""
      continue
    fi
    [ -f "$dir/server.log" ] && tail -n 20 "$dir/server.log" >&2
    die "the server in $dir did not start (log: $dir/server.log)"
  done
  [ -n "$port" ] || die "found no free port for the server after 20 tries"

  local ready=""
  for _ in $(seq 1 30); do
    if "$bindir/pg_isready" -q -h 127.0.0.1 -p "$port" -U tarnwick -d postgres; then
      ready=1
      break
    fi
    sleep 1
  done
  if [ -z "$ready" ]; then
    tail -n 20 "$dir/server.log" >&2
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -s stop >&2 || true
    die "the server in $dir started but does not accept connections on 127.0.0.1:$port"
  fi

  local conninfo="host=127.0.0.1 port=$port user=tarnwick dbname=postgres"
  echo "$conninfo" >"$dir/conninfo"
  echo "$conninfo"
}

stop() {
  [ -e "$dir" ] || return 0
  [ -d "$dir" ] || die "$dir is not a folder"
  dir=$(cd "$dir" && pwd -P)
  # A folder left empty by a start that failed at once.
  if [ -z "$(ls -A "$dir")" ]; then
    rmdir "$dir"
    return 0
  fi
  [ -f "$dir/$marker" ] || die "$dir was not made by '$0 start'; leaving it alone"
  cd /
  if [ -d "$dir/data" ] && as_owner "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
    if ! as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 60 -s stop >&2; then
      echo "pg-test-server: fast stop failed, stopping immediately" >&2
      as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 -s stop >&2 ||
        die "cannot stop the server in $dir (log: $dir/server.log); $dir is kept"
    fi
  fi
  rm -rf "$dir" || die "cannot remove $dir"
}

# A folder this script made, with its server's data: halt and resume work only on such a folder.
server_folder() {
  [ -d "$dir" ] || die "$dir is not a folder"
  dir=$(cd "$dir" && pwd -P)
  [ -f "$dir/$marker" ] && [ -d "$dir/data" ] && [ -f "$dir/conninfo" ] ||
    die "$dir holds no server made by '$0 start'"
}

halt() {
  server_folder
  cd /
  as_owner "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1 || die "the server in $dir is not running"
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m "$halt_mode" -w -t 60 -s stop >&2 ||
    die "cannot stop the server in $dir (log: $dir/server.log)"
}

resume() {
  server_folder
  cd /
  if as_owner "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
    return 0
  fi
  local port
  port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' "$dir/conninfo")
  [ -n "$port" ] || die "no port in $dir/conninfo"
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -s start >&2 || {
    tail -n 20 "$dir/server.log" >&2
    die "the server in $dir did not start again (log: $dir/server.log)"
  }
  for _ in $(seq 1 30); do
    "$bindir/pg_isready" -q -h 127.0.0.1 -p "$port" -U tarnwick -d postgres && return 0
    sleep 1
  done
  die "the server in $dir started again but does not accept connections on 127.0.0.1:$port"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  halt) halt ;;
  resume) resume ;;
  *) usage ;;
esac
