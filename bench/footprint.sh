#!/bin/sh
# Memory of the program beside a browser showing the same page.
#
#   bench/footprint.sh BUILD_DIR [IDLE_SECONDS] [--detail]
#   bench/footprint.sh BUILD_DIR [RUNS] --startup
#
# BUILD_DIR holds a build of the program whose test back-end origin is a free
# loopback port of its own (configure it with
# -DFAIRWIND_TEST_BACKEND_ORIGIN=http://127.0.0.1:<port>). The script serves a
# small web app on that port (main page, preloader, overlay), starts the
# program on a private Xvfb display without a session bus, waits IDLE_SECONDS
# (60 by default), and sums the proportional set size (PSS) of the program
# and every process under it. Then it does the same for headless Chromium
# (Debian's package) on the main page, and prints both sums and their ratio.
# PSS divides a shared library's pages among every process that maps them,
# so other programs of the same engine running at the same time make a sum
# smaller; run as root, the script also prints each group's distinct resident
# pages (its PSS as if it ran alone), which other processes do not change.
# --detail also prints, per process, the mappings that weigh most.
# --startup instead starts the program RUNS times (5 by default) and prints
# for each run the milliseconds until the preloader and the main window are
# mapped, and how many bus daemons the run left behind.
set -eu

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
command -v chromium >/dev/null || { echo "chromium is not installed (apt-get install chromium)" >&2; exit 2; }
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
  command -v xdotool >/dev/null || { echo "xdotool is needed" >&2; exit 2; }
  now_ms() { date +%s%3N; }
  # The mapped window of the program's title that has this width.
  mapped_width() {
    for id in $(DISPLAY="$display" xdotool search --onlyvisible --name '^Fairwind$' 2>/dev/null); do
      DISPLAY="$display" xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: $1x" && return 0
    done
    return 1
  }

  for run in $(seq "$runs"); do
    home="$work/home$run"
    mkdir -p "$home"
    buses_before=$(pgrep -c -x dbus-daemon || true)
    start=$(now_ms)
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" DISPLAY="$display" "$program" >/dev/null 2>&1 &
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

home="$work/home"
mkdir -p "$home"
echo "program: $program, web app on $origin, ${idle}s idle" >&2
env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work" \
  "$program" >/dev/null 2>&1 &
app=$!
pids="$pids $app"
sleep "$idle"
ours=$(measure "$app")
kill "$app" 2>/dev/null || true

echo "chromium on $origin/, ${idle}s idle" >&2
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/chromium" "$origin/" >/dev/null 2>&1 &
browser=$!
pids="$pids $browser"
sleep "$idle"
theirs=$(measure "$browser")
kill "$browser" 2>/dev/null || true

set -- $ours $theirs
printf 'program with its web processes: %7.1f MiB PSS\n' "$1"
printf 'headless chromium, same page:   %7.1f MiB PSS\n' "$3"
printf 'ratio program / chromium:       %7.2f\n' "$(echo "$1 / $3" | bc -l)"
if [ "$2" != 0 ] && [ "$4" != 0 ]; then
  printf 'distinct resident pages, as if alone: program %.1f MiB, chromium %.1f MiB, ratio %.2f\n' "$2" "$4" \
    "$(echo "$2 / $4" | bc -l)"
fi
