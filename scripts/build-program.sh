#!/usr/bin/env bash
# Builds the program alone as scripts/run.sh starts it: a release build with
# warnings as errors, in ${BUILD_DIR:-build} (extra arguments go to cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DFAIRWIND_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DFAIRWIND_BUILD_TESTS=OFF \
  -DFAIRWIND_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build_dir" --target fairwind -j"$(nproc)"
