#!/usr/bin/env bash
# Configures and builds everything in ${BUILD_DIR:-build} (extra arguments go to cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DFAIRWIND_WERROR=ON "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
