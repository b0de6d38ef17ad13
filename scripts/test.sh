#!/usr/bin/env bash
# Installs the dependencies, builds everything, runs clang-tidy's checks, then
# all tests: the suites that need no display first, then the GUI and package
# suites on a virtual X display, then the end-to-end suite, then every fuzz
# target for a short smoke run on its seeds (built by clang under the
# sanitizers; scripts/fuzz.sh -h says how to fuzz for longer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The test build verifies updates with a throw-away key pair made here, so the
# end-to-end tests can sign packages as a release would; it never leaves
# build-tests/.
keys="$PWD/build-tests/e2e-updater-key"
if [[ ! -f "$keys/updater.key" ]]; then
  mkdir -p "$keys"
  minisign -G -W -f -p "$keys/updater.pub" -s "$keys/updater.key" >/dev/null
fi
# The test build's windows load a loopback origin, so nothing a test starts
# reaches past this machine; a back end that never answers is given up on
# after 10 s instead of 30, which is all the scenarios that wait for it need.
# It is a release build with warnings as errors, as the README's run command
# makes (scripts/build-program.sh): the program is compiled once, with the
# very flags a player's build gets, so a build that only fails there cannot
# land, and the tests and the package check that same program.
BUILD_DIR=build-tests scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DFAIRWIND_BUILD_TESTS=ON -DFAIRWIND_BUILD_BENCH=ON \
  -DFAIRWIND_TEST_BACKEND_ORIGIN=http://127.0.0.1:47809 -DFAIRWIND_BACKEND_TIMEOUT_SECONDS=10 \
  -DFAIRWIND_UPDATER_PUBKEY_FILE="$keys/updater.pub" -DFAIRWIND_E2E_UPDATER_SECRET_KEY="$keys/updater.key"
# The checks of .clang-tidy over the program's own sources (files that passed
# before and did not change since are not checked again).
scripts/tidy.py -p build-tests -j "$(nproc)"
cd build-tests
ctest --output-on-failure -j"$(nproc)" -LE "gui|package" --timeout 300
# The package suite packs this build and starts the unpacked program, so it
# runs on the display with the GUI suites. The display never resets: a server
# that resets when one test's last client leaves refuses the next test's
# window manager while it does.
if ctest -N -L "gui|package" | grep -q "Total Tests: [1-9]"; then
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -L "gui|package" -LE '^e2e$' --timeout 300
fi
# Then the real program end to end, driven by the platform and client
# stand-ins (its tests carry the "gui" label too, for a plain `ctest -L gui`).
# As root each test runs in namespaces of its own, with its own processes,
# network and X display, so two halves of the suite run at once: most of a
# test's time is the program's own timers (retries, polls), not work. Without
# those namespaces the tests share this machine's ports and run one by one.
if ctest -N -L '^e2e$' | grep -q "Total Tests: [1-9]"; then
  if [[ $(id -u) -eq 0 ]]; then
    ctest --output-on-failure -L '^e2e$' --timeout 300 -I 1,,2 >e2e-first-half.log 2>&1 &
    first=$!
    ctest --output-on-failure -L '^e2e$' --timeout 300 -I 2,,2 >e2e-second-half.log 2>&1 &
    second=$!
    failed=0
    wait "$first" || failed=1
    wait "$second" || failed=1
    cat e2e-first-half.log e2e-second-half.log
    ((failed == 0))
  else
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -L '^e2e$' --timeout 300
  fi
fi
cd ..
scripts/fuzz.sh -t "${FUZZ_SECONDS:-20}" -j "${FUZZ_JOBS:-2}"
