#!/usr/bin/env bash
# Configures and builds everything in ./build (extra arguments go to cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DFAIRWIND_WERROR=ON "$@" >/dev/null
cmake --build build -j"$(nproc)"
