#!/usr/bin/env bash
# Runs clang-tidy with the project's checks (.clang-tidy) over the program's sources.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null  # generates the moc files the sources include
find src -name '*.cpp' -print0 | xargs -0 -n 8 -P "$(nproc)" clang-tidy -p build --quiet 2>/dev/null | \
  grep -E "warning:|error:" | sort -u
