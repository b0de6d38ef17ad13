#!/usr/bin/env bash
# Installs the dependencies, builds the program alone as a release build, and
# starts Fairwind.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DFAIRWIND_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DFAIRWIND_BUILD_TESTS=OFF \
  -DFAIRWIND_BUILD_BENCH=OFF >/dev/null
cmake --build build --target fairwind -j"$(nproc)"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting Fairwind on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a ./build/fairwind
fi
exec ./build/fairwind
