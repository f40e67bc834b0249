# Sourced by scripts/test.sh and scripts/test-sanitize.sh, from the project's folder, after the build.

# The tests that need PostgreSQL get a throwaway server, stopped and removed whatever the outcome;
# without one they fail.
if [ -z "${TARNWICK_TEST_SERVER:-}" ]; then
  pg_server=$PWD/scripts/pg-test-server.sh
  pg_dir=$(mktemp -d /tmp/tarnwick-pg.XXXXXX)
  stop_pg_server() {
    local status=$?
    "$pg_server" stop "$pg_dir" || echo "could not stop the test server in $pg_dir" >&2
    exit "$status"
  }
  trap stop_pg_server EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  TARNWICK_TEST_SERVER=$("$pg_server" start "$pg_dir")
  export TARNWICK_TEST_SERVER
fi

# The failures once more at the very end, where a log cut to its tail still shows them. Run in the
# build folder.
summarize_failures() {
  local log=Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  echo "---- failed checks ----"
  grep -a -A2 -E '^(FAIL!|XPASS)' "$log" | grep -a -E '^(FAIL!|XPASS|   Loc:|   Actual|   Expected)' | head -60 || true
}
