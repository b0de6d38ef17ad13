#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UBSan and runs them; see usage below.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/fuzz.sh [-t SECONDS] [-j JOBS] [-b] [TARGET...]

Builds the fuzz targets (fuzz/<target>.cpp) with clang-19 under AddressSanitizer
and UBSan in build-fuzz/, the rest of the program with them, and runs each
target for SECONDS on its seed corpus (fuzz/seeds/<target>/), JOBS targets at a
time. Without TARGET names every target runs.

  -t SECONDS  how long each target runs (default 20: a smoke test, as CI runs it)
  -j JOBS     how many targets run at once, one core each (default 1)
  -b          build only

To search for real, run longer, for example ten minutes per target, three at a
time:   scripts/fuzz.sh -t 600 -j 3
or one target for an hour:   scripts/fuzz.sh -t 3600 page_url

Inputs that reach new code are kept in build-fuzz/corpus/<target>/, so a later
run goes on from there. A crash, leak, hang, undefined behaviour or broken
property stops that target, leaves the input in build-fuzz/findings/<target>/
and makes the run fail; rerun it with build-fuzz/fuzz/fuzz_<target> <input>.
An input worth keeping as a seed goes into fuzz/seeds/<target>/ (keep seeds
few and small: "fuzz_<target> -merge=1 NEW_DIR fuzz/seeds/<target> CORPUS"
picks a minimal set). Every run is done in a network namespace of its own, so
no input can make the program reach past this machine.
EOF
}

seconds=20
jobs=1
build_only=0
while getopts "t:j:bh" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    b) build_only=1 ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ "$seconds" =~ ^[0-9]+$ && "$jobs" =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }

build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang-19 CXX=clang++-19 cmake -S . -B "$build_dir" -DFAIRWIND_WERROR=ON -DFAIRWIND_BUILD_FUZZ=ON \
  -DFAIRWIND_BUILD_TESTS=OFF -DFAIRWIND_BUILD_BENCH=OFF -DFAIRWIND_BUILD_LINUX_SHELL=OFF >/dev/null
cmake --build "$build_dir" -j"${FUZZ_BUILD_JOBS:-$(nproc)}"
((build_only)) && exit 0

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

# A private network namespace (only a loopback device, switched off): nothing
# a fuzzed input makes the program fetch leaves the process.
isolate=()
if unshare --net --map-root-user true 2>/dev/null; then
  isolate=(unshare --net --map-root-user)
else
  echo "fuzz.sh: cannot make a network namespace; running without one" >&2
fi

# Dictionaries of tokens that the parsers look for.
dictionary_of() {
  case "$1" in
    fetch_url | page_url | url_pattern | access_rule) echo fuzz/dictionaries/url.dict ;;
    lockfile | minisign | semver | asset_path) echo "" ;;
    *) echo fuzz/dictionaries/json.dict ;;
  esac
}

run_target() {
  local target="$1"
  local binary="$build_dir/fuzz/fuzz_$target"
  local corpus="$build_dir/corpus/$target" findings="$build_dir/findings/$target"
  local log="$build_dir/logs/$target.log"
  [[ -x "$binary" ]] || { echo "$target: no such target" >&2; return 1; }
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$findings/")
  local dictionary
  dictionary="$(dictionary_of "$target")"
  [[ -n "$dictionary" ]] && options+=(-dict="$dictionary")
  local status=0
  "${isolate[@]}" "$binary" "${options[@]}" "$corpus" "fuzz/seeds/$target" >"$log" 2>&1 || status=$?
  local execs coverage features
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
  features="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
  if ((status == 0)); then
    printf '%-18s ok      %10s execs  cov %6s  ft %6s  corpus %5s\n' "$target" "${execs:-?}" "${coverage:-?}" \
      "${features:-?}" "$(find "$corpus" -type f | wc -l)"
  else
    printf '%-18s FAILED  (exit %s; input in %s, log %s)\n' "$target" "$status" "$findings" "$log"
    grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|deadly signal' "$log" || true
  fi
  return "$status"
}

passed=0
failed=0
running=0
# Waits for one running target and counts how it ended.
reap() {
  if wait -n; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  running=$((running - 1))
}
for target in "${targets[@]}"; do
  ((running < jobs)) || reap
  run_target "$target" &
  running=$((running + 1))
done
while ((running > 0)); do reap; done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
