#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs all tests: the suites
# that need no display first, then the GUI and package suites on a virtual X
# display, then every fuzz target for a short smoke run on its seeds (built by
# clang under the sanitizers; scripts/fuzz.sh -h says how to fuzz for longer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The test build's windows load a loopback origin, so nothing a test starts
# reaches past this machine.
BUILD_DIR=build-tests scripts/build.sh -DFAIRWIND_BUILD_TESTS=ON -DFAIRWIND_BUILD_BENCH=ON \
  -DFAIRWIND_TEST_BACKEND_ORIGIN=http://127.0.0.1:47809
cd build-tests
ctest --output-on-failure -j"$(nproc)" -LE "gui|package" --timeout 300
# The package suite packs this build and starts the unpacked program, so it
# runs on the display with the GUI suites.
if ctest -N -L "gui|package" | grep -q "Total Tests: [1-9]"; then
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -L "gui|package" --timeout 300
fi
cd ..
scripts/fuzz.sh -t "${FUZZ_SECONDS:-20}" -j "${FUZZ_JOBS:-2}"
