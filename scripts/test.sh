#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest (headless), with a throwaway PostgreSQL server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
CMAKE_ARGS="-DTARNWICK_WERROR=ON ${CMAKE_ARGS:-}" scripts/build.sh
# The tests that need PostgreSQL get a throwaway server, stopped and removed whatever the outcome;
# without one they fail instead of skipping.
export TARNWICK_REQUIRE_SERVER=1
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
cd "${BUILD_DIR:-build}"
# The failures once more at the very end, where a log cut to its tail still shows them.
summarize_failures() {
  local log=Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  echo "---- failed checks ----"
  grep -a -A2 -E '^(FAIL!|XPASS)' "$log" | grep -a -E '^(FAIL!|XPASS|   Loc:|   Actual|   Expected)' | head -60 || true
}
QT_QPA_PLATFORM=offscreen ctest --no-tests=error --output-on-failure -j"$(nproc)" --timeout 600 || { status=$?; summarize_failures; exit "$status"; }
