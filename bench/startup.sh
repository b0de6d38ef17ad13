#!/bin/sh
# Time from starting the program to its windows on screen.
#
#   bench/startup.sh BUILD_DIR [RUNS]
#
# BUILD_DIR as for bench/footprint.sh (a test back-end origin on a loopback
# port of its own). Serves the same small web app, starts the program RUNS
# times (5 by default) on a private Xvfb display without a session bus, and
# prints for each run the milliseconds until the preloader and the main
# window are mapped, and how many bus daemons the run left behind.
set -eu

build=${1:?usage: bench/startup.sh BUILD_DIR [RUNS]}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
program="$build/fairwind"
origin=$(sed -n 's/.*test_backend_origin\[\] = "\(.*\)";/\1/p' "$build/generated/fairwind/settings.hpp")
port=${origin##*:}
command -v xdotool >/dev/null || { echo "xdotool is needed" >&2; exit 2; }

work=$(mktemp -d /tmp/fairwind-startup-XXXXXX)
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$here/footprint.sh" --write-app "$work"
python3 "$work/serve.py" "$port" "$work/app" &
pids="$pids $!"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids="$pids $!"
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

now_ms() { date +%s%3N; }
# The mapped window of the program's title that has this width.
mapped_width() {
  for id in $(xdotool search --onlyvisible --name '^Fairwind$' 2>/dev/null); do
    xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: $1x" && return 0
  done
  return 1
}

for run in $(seq "$runs"); do
  home="$work/home$run"
  mkdir -p "$home"
  buses_before=$(pgrep -c -x dbus-daemon || true)
  start=$(now_ms)
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" "$program" >/dev/null 2>&1 &
  app=$!
  preloader="-"
  main="-"
  deadline=$((start + 15000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    [ "$preloader" = "-" ] && mapped_width 400 && preloader=$(($(now_ms) - start))
    if mapped_width 1280; then main=$(($(now_ms) - start)); break; fi
    sleep 0.01
  done
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  buses_after=$(pgrep -c -x dbus-daemon || true)
  printf 'run %s: preloader mapped %s ms, main window mapped %s ms, bus daemons started %s\n' \
    "$run" "$preloader" "$main" "$((buses_after - buses_before))"
  sleep 1
done
