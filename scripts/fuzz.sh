#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 120) seconds, starting
# from its corpus in fuzz/corpus/. What a run finds that covers new code is merged back into that
# folder (libFuzzer's -merge=1 keeps the inputs there and adds only those that reach more), so the
# corpus grows, minimised, from run to run; the tests replay it. A crash is kept in fuzz/crashes/
# (replayed by the tests too) and makes the script fail, after every target has had its run.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-120}
scripts/setup.sh --fuzz
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON \
  -DTARNWICK_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_conversions fuzz_settings fuzz_table_file -j"$(nproc)"
mkdir -p fuzz/crashes

files() { find "$1" -maxdepth 1 -type f | wc -l; }
bytes() { find "$1" -maxdepth 1 -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }

failed=()
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in conversions settings table_file; do
  corpus=fuzz/corpus/${t%_file}
  fuzzer=build-fuzz/fuzz/fuzz_$t
  mkdir -p "$corpus"
  work=$scratch/$t
  mkdir -p "$work"
  cp -r "$corpus"/. "$work"/
  before="$(files "$corpus") files, $(bytes "$corpus") bytes"
  status=0
  "$fuzzer" -max_total_time="$SECONDS_EACH" -artifact_prefix="fuzz/crashes/$t-" -print_final_stats=1 \
    "$work" >"$scratch/$t.log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t.log")
  if [ "$status" -ne 0 ]; then
    grep -E "ERROR|SUMMARY|Test unit written" "$scratch/$t.log" >&2 || tail -20 "$scratch/$t.log" >&2
    failed+=("$t (exit $status)")
  fi
  if ! "$fuzzer" -merge=1 "$corpus" "$work" >"$scratch/$t.merge.log" 2>&1; then
    tail -20 "$scratch/$t.merge.log" >&2
    failed+=("$t (merge)")
  fi
  echo "fuzz_$t: ${executions:-?} executions in ${SECONDS_EACH} s; corpus $before -> $(files "$corpus") files, $(bytes "$corpus") bytes"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}; crashing inputs are in fuzz/crashes/" >&2
  exit 1
fi
