#!/usr/bin/env bash
# Sets up, builds and starts Tarnwick. Extra arguments go to the program (for example --data DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
TARGET=tarnwick scripts/build.sh
exec build/src/tarnwick "$@"
