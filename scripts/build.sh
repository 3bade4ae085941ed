#!/usr/bin/env bash
# Configures and builds the station in BUILD_DIR (default: build).
# Extra arguments go to the CMake configuration; BUILD_TARGETS, when set,
# names the targets to build instead of all of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do
    targets+=(--target "$t")
done
cmake --build "$build" -j "${BUILD_JOBS:-2}" "${targets[@]}"
