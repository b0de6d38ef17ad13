#!/bin/sh
# Memory of the program beside other programs showing the same page.
#
#   bench/footprint.sh BUILD_DIR [IDLE_SECONDS] [--detail]
#   bench/footprint.sh BUILD_DIR [RUNS] --startup
#
# BUILD_DIR holds a build of the program whose test back-end origin is a free
# loopback port of its own (configure it with
# -DFAIRWIND_TEST_BACKEND_ORIGIN=http://127.0.0.1:<port>) and the benchmarks
# (bench_one_window). The script serves a small web app on that port (main
# page, preloader, overlay), starts each program on a private Xvfb display
# without a session bus, waits IDLE_SECONDS (60 by default) and measures its
# process tree: the program with its web processes, the smallest one-window
# program of the same web engine (bench/reference/one_window.cpp) on the main
# page, and Chromium (Debian's package, when installed) with a window and
# headless. The one-window program runs twice: with the engine's defaults and
# with the engine settings the program uses (no GPU renderer, no OpenGL in its
# own process, the program's cache model and memory limits), the floor the
# program is held to.
#
# The main figure is each tree's distinct resident pages, every physical page
# counted once however many of its processes map it: the memory the tree
# would take if it ran alone. It needs root (page frame numbers are closed to
# others). The proportional set size (PSS) sum is printed beside it; it
# divides a shared library's pages among every process that maps them, so
# other programs of the same engine running at the same time make it smaller.
# --detail also prints, per process, the mappings that weigh most.
# --startup instead starts the program RUNS times (5 by default) and prints
# for each run the milliseconds until the preloader and the main window are
# mapped, taken from the X server's map events as they arrive (xev on the
# root window), and how many bus daemons the run left behind.
set -eu

# As root, network and process namespaces of its own: the origin's fixed port
# is free whatever else runs on the machine (tests serve it too), and the
# program finds no League client (nor a test's stand-in) to connect to.
if [ "$(id -u)" = 0 ] && [ -z "${FAIRWIND_FOOTPRINT_NS:-}" ] && command -v unshare >/dev/null; then
  FAIRWIND_FOOTPRINT_NS=1 exec unshare --net --pid --fork --mount-proc "$0" "$@"
fi
if [ -n "${FAIRWIND_FOOTPRINT_NS:-}" ]; then ip link set lo up; fi

# Writes the web app (main page, preloader, overlay) and its server to $1.
write_app() {
mkdir -p "$1/app"
cat >"$1/app/main.html" <<'EOF'
<!doctype html>
<html><head><meta charset="utf-8"><title>Tournaments</title>
<style>
  body { margin: 0; font: 15px sans-serif; background: #101820; color: #e0e6ee; }
  header { padding: 16px 24px; background: #1c2a38; font-size: 20px; }
  table { border-collapse: collapse; margin: 24px; width: calc(100% - 48px); }
  td, th { padding: 8px 12px; border-bottom: 1px solid #2a3a4a; text-align: left; }
</style></head>
<body>
<header>Fairwind tournaments</header>
<table id="matches"><tr><th>Match</th><th>Players</th><th>Status</th></tr></table>
<script>
  const table = document.getElementById("matches");
  for (let i = 1; i <= 40; ++i) {
    const row = table.insertRow();
    row.insertCell().textContent = "Bracket match " + i;
    row.insertCell().textContent = "Player" + i + " vs Player" + (i + 40);
    row.insertCell().textContent = i % 3 ? "scheduled" : "in progress";
  }
  // In the program, the page shows its window once it has drawn, as the web app does.
  if (window.fairwind) window.fairwind.invoke("tray_show_main_window");
</script>
</body></html>
EOF
cat >"$1/app/preloader.html" <<'EOF'
<!doctype html>
<html><head><meta charset="utf-8"><title>Loading</title></head>
<body style="background:#101820;color:#e0e6ee">Loading…
<script>if (window.fairwind) window.fairwind.event.emit("preloader:ready");</script>
</body></html>
EOF
cat >"$1/app/overlay.html" <<'EOF'
<!doctype html>
<html><head><meta charset="utf-8"><title>overlay</title>
<style>html, body { margin: 0; background: transparent; }</style></head>
<body></body></html>
EOF
cat >"$1/serve.py" <<'EOF'
import http.server, os, sys
root = sys.argv[2]
pages = {"/": "main.html", "/preloader": "preloader.html", "/overlay": "overlay.html"}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = pages.get(self.path.split("?")[0].rstrip("/") or "/")
        if name is None:
            self.send_response(404); self.end_headers(); return
        body = open(os.path.join(root, name), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
EOF
}

build=${1:?usage: bench/footprint.sh BUILD_DIR [IDLE_SECONDS] [--detail]}
idle=${2:-60}
detail=${3:-}
program="$build/fairwind"
settings="$build/generated/fairwind/settings.hpp"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
one_window="$build/bench/bench_one_window"
origin=$(sed -n 's/.*test_backend_origin\[\] = "\(.*\)";/\1/p' "$settings")
case "$origin" in
  http://127.0.0.1:*) port=${origin##*:} ;;
  *) echo "the build's back-end origin ($origin) is not a loopback port; configure one of your own" >&2; exit 2 ;;
esac

work=$(mktemp -d /tmp/fairwind-footprint-XXXXXX)
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in $pids; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

write_app "$work"
python3 "$work/serve.py" "$port" "$work/app" &
pids="$pids $!"

# --- a display of our own --------------------------------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids="$pids $!"
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"

if [ "$detail" = "--startup" ]; then
  runs=${2:-5}
  command -v xev >/dev/null || { echo "xev is needed (apt-get install x11-utils)" >&2; exit 2; }
  # Reads xev's report of the root window's children (top-level windows: no
  # window manager runs) and prints "preloader TIME" and "main TIME", the
  # wall-clock seconds at which the first window 400 or 1280 pixels wide was
  # mapped, as the X server's events arrive.
  cat >"$work/maps.py" <<'PY'
import re, sys, time
sizes, seen, kind = {}, set(), ""
for line in sys.stdin:
    now = time.time()
    event = re.match(r"(\w+) event", line)
    if event:
        kind = event.group(1)
        continue
    window = re.search(r"window (0x[0-9a-f]+)", line)
    width = re.search(r"width (\d+)", line)
    if window and width and kind in ("CreateNotify", "ConfigureNotify"):
        sizes[window.group(1)] = int(width.group(1))
    elif window and kind == "MapNotify":
        for name, size in (("preloader", 400), ("main", 1280)):
            if sizes.get(window.group(1)) == size and name not in seen:
                seen.add(name)
                print(name, f"{now:.4f}", flush=True)
PY
  for run in $(seq "$runs"); do
    home="$work/home$run"
    mkdir -p "$home"
    buses_before=$(pgrep -c -x dbus-daemon || true)
    mkfifo "$work/events$run"
    DISPLAY="$display" stdbuf -oL xev -root -event substructure >"$work/events$run" 2>/dev/null &
    xev_pid=$!
    python3 -u "$work/maps.py" <"$work/events$run" >"$work/maps$run" &
    reader=$!
    sleep 0.5
    start=$(date +%s.%N)
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" DISPLAY="$display" "$program" >/dev/null 2>&1 &
    app=$!
    # Waits for the report, not for the window: the times come from the events.
    for _ in $(seq 150); do grep -q '^main' "$work/maps$run" && break; sleep 0.1; done
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    kill "$xev_pid" 2>/dev/null || true
    wait "$reader" 2>/dev/null || true
    buses_after=$(pgrep -c -x dbus-daemon || true)
    printf 'run %s: %s; bus daemons started %s\n' "$run" \
      "$(awk -v s="$start" '{ printf "%s%s mapped %d ms", sep, $1, ($2 - s) * 1000; sep = ", " }' "$work/maps$run")" \
      "$((buses_after - buses_before))"
    sleep 1
  done
  exit 0
fi

# --- measuring -------------------------------------------------------------
# The process and all its descendants.
tree() {
  printf '%s\n' "$1"
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do tree "$child"; done
}
# The distinct physical pages resident in the given processes, in MiB; empty
# when page frame numbers are closed to us (not root).
distinct_mib() {
  python3 - "$@" <<'PY'
import struct, sys
frames = set()
for pid in sys.argv[1:]:
    try:
        smaps = open(f"/proc/{pid}/smaps").read().splitlines()
        pagemap = open(f"/proc/{pid}/pagemap", "rb")
    except OSError:
        continue
    # Only mappings with resident pages: a browser reserves tens of GiB.
    ranges, current = [], None
    for line in smaps:
        first = line.split()[0] if line else ""
        if "-" in first and ":" not in first:
            current = [int(x, 16) for x in first.split("-")]
        elif first == "Rss:" and current and int(line.split()[1]) > 0:
            ranges.append(current)
    for start, end in ranges:
        pagemap.seek(start // 4096 * 8)
        data = pagemap.read((end - start) // 4096 * 8)
        for (entry,) in struct.iter_unpack("<Q", data):
            if entry >> 63 & 1:
                frames.add(entry & ((1 << 55) - 1))
if frames and frames != {0}:
    print(f"{len(frames) * 4096 / 1048576:.1f}")
PY
}

pss_kb() { awk '/^Pss:/ { s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# Prints one line per process and the sum in MiB as the last line.
measure() {
  total=0
  for pid in $(tree "$1"); do
    kb=$(pss_kb "$pid")
    total=$((total + kb))
    printf '  %-8s %-28s %8.1f MiB\n' "$pid" "$(cat /proc/"$pid"/comm 2>/dev/null)" "$(echo "$kb / 1024" | bc -l)" >&2
    if [ "$detail" = "--detail" ]; then
      awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anon]") }
           /^Pss:/ { pss[name] += $2 }
           END { for (n in pss) if (pss[n] >= 1024) printf "             %7.1f MiB  %s\n", pss[n] / 1024, n }' \
        "/proc/$pid/smaps" 2>/dev/null | sort -rn | head -12 >&2
    fi
  done
  distinct=$(distinct_mib $(tree "$1"))
  echo "$(echo "$total / 1024" | bc -l) ${distinct:-0}"
}

# Starts a program (the rest of the arguments) in a home of its own, waits,
# measures its tree and ends it. Prints "PSS DISTINCT" in MiB.
run_measured() {
  label=$1
  shift
  home="$work/home-$label"
  mkdir -p "$home"
  echo "$label, ${idle}s idle:" >&2
  env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" \
    "$@" >/dev/null 2>&1 &
  started=$!
  pids="$pids $started"
  sleep "$idle"
  measure "$started"
  kill "$started" 2>/dev/null || true
  wait "$started" 2>/dev/null || true
  sleep 1
}

echo "program: $program, web app on $origin" >&2
set -- "program with its web processes" "$(run_measured program "$program")"
if [ -x "$one_window" ]; then
  set -- "$@" "one window, engine's defaults" "$(run_measured one-window "$one_window" "$origin/")"
  # The program draws its pages without the engine's GPU renderer and keeps
  # OpenGL out of its own process; one window with the same engine settings
  # is the floor that does not flatter it.
  set -- "$@" "one window, program's settings" \
    "$(run_measured one-window-program-settings "$one_window" --program-settings "$origin/")"
else
  echo "no $one_window: build the benchmarks to compare with one window of the same engine" >&2
fi
if command -v chromium >/dev/null; then
  flags="--no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync"
  # shellcheck disable=SC2086
  set -- "$@" "chromium with a window" \
    "$(run_measured chromium-window chromium $flags --user-data-dir="$work/chromium-window" --window-size=1280,720 \
      "$origin/")"
  # shellcheck disable=SC2086
  set -- "$@" "headless chromium" \
    "$(run_measured chromium-headless chromium --headless $flags --user-data-dir="$work/chromium-headless" "$origin/")"
else
  echo "chromium is not installed (apt-get install chromium): compared with the engine's one window only" >&2
fi

# $1 $2: the program's label and figures; then the others'.
ours_distinct=${2#* }
echo "distinct resident pages, as if alone (each tree's physical pages counted once):"
label_figures() {
  while [ $# -ge 2 ]; do
    pss=${2% *}
    distinct=${2#* }
    if [ "$distinct" != 0 ] && [ "$ours_distinct" != 0 ]; then
      printf '  %-32s %7.1f MiB   program / this %5.2f   (PSS %7.1f MiB)\n' "$1" "$distinct" \
        "$(echo "$ours_distinct / $distinct" | bc -l)" "$pss"
    else
      printf '  %-32s (not root: no page frames)   PSS %7.1f MiB\n' "$1" "$pss"
    fi
    shift 2
  done
}
label_figures "$@"
