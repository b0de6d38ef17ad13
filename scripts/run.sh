#!/usr/bin/env bash
# Installs the dependencies, builds, and starts Fairwind.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DFAIRWIND_BUILD_TESTS=OFF -DFAIRWIND_BUILD_BENCH=OFF
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting Fairwind on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a ./build/fairwind
fi
exec ./build/fairwind
