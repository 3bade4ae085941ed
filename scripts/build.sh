#!/usr/bin/env bash
# Configures and builds the station in BUILD_DIR (default: build).
# Extra arguments go to the CMake configuration; BUILD_TARGETS, when set,
# names the targets to build instead of all of them. Warnings are errors here
# (KV_WERROR), as in every build the project's scripts make.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
launcher=()
# Reuse compiled objects across build folders when ccache is installed.
# Paths are taken relative to the checkout, so that a fresh clone elsewhere
# reuses the objects of an earlier one.
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
fi
cmake -S "$root" -B "$build" -G Ninja -DKV_WERROR=ON "${launcher[@]}" "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do
    targets+=(--target "$t")
done
cmake --build "$build" -j "${BUILD_JOBS:-2}" "${targets[@]}"
