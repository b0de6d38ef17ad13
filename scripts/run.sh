#!/usr/bin/env bash
# Installs the dependencies, builds the program alone as a release build, and
# starts Fairwind.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build-program.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting Fairwind on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a ./build/fairwind
fi
exec ./build/fairwind
