#!/usr/bin/env bash
# Runs the stress tests (ctest label "stress") while two spinning shell loops
# keep both cores of the machine busy, so that an outcome that depends on the
# machine's load shows up. BUILD_DIR as for build.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build BUILD_TARGETS=kvstation_stress "$root/scripts/build.sh"
spin() { while :; do :; done; }
spin &
first=$!
spin &
second=$!
trap 'kill "$first" "$second" 2>/dev/null || true' EXIT INT TERM
cd "$build"
ctest -C stress -L stress --output-on-failure
