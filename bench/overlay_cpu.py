#!/usr/bin/env python3
"""CPU share of the program while its overlay shows a page that animates, with
and without a compositor, side by side.

    python3 bench/overlay_cpu.py BUILD_DIR [--seconds S] [--rounds N] [--settle S]
                                 [--still] [--program FILE] [--detail] [--log FILE]

The program runs on a private Xvfb screen of 1920x1080 with stand-ins of the
League client in a game's loading screen (the game's live data with its clock
at 0), so its watcher shows the overlay, as it does for a player, and tells it
the players every second. The overlay page is the web app's kind of loading
screen: ten translucent cards of names and a CSS spinner that turns all the
time (--still: the same page without the spinner).

Each round measures one window of S seconds without a compositor and one with
xcompmgr running on the same screen (the program follows it starting and
stopping), so both see the same load; the medians of the rounds are printed,
each as the CPU share of the program's process tree (the program and its web
processes) and of the program's own process, and the wake-ups of the
program's own threads. CPU is process time from /proc, as in cpu_share.py,
whose namespaces (as root) and helpers this script uses.
"""
import argparse, json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpu_share  # noqa: E402

# Ten translucent cards, as the web app's loading-screen overlay draws them,
# and its spinner.
OVERLAY_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>overlay</title>
<style>
  html, body { margin: 0; background: transparent; font: 16px sans-serif; color: #ffe066; }
  .team { position: absolute; left: 80px; right: 80px; display: flex; gap: 24px; }
  .card { flex: 1; padding: 14px 16px; border-radius: 10px; background: rgba(12, 14, 40, 0.55); }
  .spinner { position: absolute; left: calc(50% - 32px); top: calc(50% - 32px); width: 48px; height: 48px;
             border: 8px solid rgba(255, 255, 255, 0.25); border-top-color: #ffe066; border-radius: 50%;
             animation: turn 1s linear infinite; }
  @keyframes turn { to { transform: rotate(360deg); } }
</style></head>
<body>
<div class="team" id="ORDER" style="top: 120px"></div>
<div class="team" id="CHAOS" style="bottom: 120px"></div>
SPINNER
<script>
  const draw = (players) => {
    for (const team of ["ORDER", "CHAOS"])
      document.getElementById(team).replaceChildren(...players.filter((p) => p.team === team).map((p) => {
        const card = document.createElement("div");
        card.className = "card";
        card.textContent = p.name;
        return card;
      }));
  };
  if (window.fairwind) window.fairwind.event.listen("overlay:players", (e) => draw((e.payload || {}).players || []));
</script>
</body></html>
"""


def loading_screen_body():
    # The players of a real game (or ten of the same shape), its clock at the
    # loading screen's 0.
    return cpu_share.live_body(0.0)


def overlay_shown(display):
    """Whether a window the size of the screen shows (the overlay)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "1920x1080+" in line:
            window = line.split()[0]
            state = subprocess.run(["xwininfo", "-id", window], env=dict(os.environ, DISPLAY=display),
                                   capture_output=True, text=True).stdout
            if "IsViewable" in state:
                return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=20, help="length of each measured window")
    parser.add_argument("--rounds", type=int, default=3, help="windows without and with a compositor, in turn")
    parser.add_argument("--settle", type=float, default=8, help="seconds before each window")
    parser.add_argument("--still", action="store_true", help="the overlay page without its spinner")
    cpu_share.add_program_options(parser)
    args = parser.parse_args()
    log = cpu_share.open_log(args)
    if not args.no_namespace:
        cpu_share.in_namespaces()
    if not shutil.which("xcompmgr"):
        sys.exit("xcompmgr is not installed (scripts/install-deps.sh installs it)")

    program = os.path.abspath(args.program or os.path.join(args.build, "fairwind"))
    port = cpu_share.origin_port(args.build)
    work = tempfile.mkdtemp(prefix="fairwind-overlay-")
    children = []
    try:
        cpu_share.write_app(work)
        open(os.path.join(work, "app", "overlay.html"), "w").write(
            OVERLAY_PAGE.replace("SPINNER", "" if args.still else '<div class="spinner"></div>'))
        children.append(cpu_share.serve_app(work, port))
        tls = cpu_share.self_signed(work)

        # The client in a game's loading screen: its interface, a process of
        # its name and its lockfile, and the game's live data.
        answers = {"/lol-gameflow/v1/gameflow-phase": '"InProgress"',
                   "/lol-summoner/v1/current-summoner": json.dumps({"gameName": "P0", "tagLine": "EUW",
                                                                    "displayName": "P0", "summonerId": 1}),
                   "/lol-gameflow/v1/session": json.dumps({"gameData": {"gameId": 1, "teamOne": [], "teamTwo": []},
                                                          "phase": "InProgress"})}
        client = cpu_share.serve(cpu_share.Counting(("127.0.0.1", 0), cpu_share.handler_for(
            lambda m, p: (200, answers[p]) if p in answers else (404, "{}"), False), tls))
        live = cpu_share.serve(cpu_share.Counting(("127.0.0.1", 2999), cpu_share.handler_for(
            lambda m, p: (200, loading_screen_body()) if p.startswith("/liveclientdata") else (404, "{}"), False),
            tls))

        display = cpu_share.start_x_server(work, children)
        children.append(cpu_share.start_client(work, client.server_address[1]))
        app = cpu_share.start_program(program, work, display, log, bool(args.log))
        children.append(app)
        kind = "a still page" if args.still else "a page with a spinner"
        print(f"program {program}; the overlay shows {kind} at 1920x1080; load {os.getloadavg()[0]:.1f}", flush=True)

        figures = {False: [], True: []}
        for round_ in range(args.rounds):
            for composited in (False, True):
                compositor = subprocess.Popen(["xcompmgr"], env=dict(os.environ, DISPLAY=display),
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) \
                    if composited else None
                try:
                    time.sleep(args.settle)
                    if not overlay_shown(display):
                        sys.exit("the overlay does not show: the program did not see the loading screen")
                    if compositor and compositor.poll() is not None:
                        sys.exit("xcompmgr ended")
                    tree_cpu, own_wake, _, own_cpu = cpu_share.window(app.pid, args.seconds, args.detail)
                finally:
                    if compositor:
                        compositor.send_signal(signal.SIGTERM)
                        compositor.wait(5)
                figures[composited].append((tree_cpu, own_cpu, own_wake))
                name = "with xcompmgr" if composited else "no compositor"
                print(f"round {round_ + 1}, {name:13}: tree {tree_cpu:6.1f}% of a core, program's process "
                      f"{own_cpu:6.1f}%, its threads {own_wake:6.1f} wake-ups/s", flush=True)
        medians = {k: [statistics.median(f[i] for f in v) for i in range(3)] for k, v in figures.items()}
        (bare_tree, bare_own, bare_wake), (comp_tree, comp_own, comp_wake) = medians[False], medians[True]
        print(f"medians of {args.rounds} x {args.seconds:.0f} s, {kind}:")
        print(f"  no compositor : tree {bare_tree:6.1f}%  program's process {bare_own:6.1f}%  "
              f"{bare_wake:6.1f} wake-ups/s")
        print(f"  with xcompmgr : tree {comp_tree:6.1f}%  program's process {comp_own:6.1f}%  "
              f"{comp_wake:6.1f} wake-ups/s")
        print(f"  ratio         : tree {comp_tree / max(bare_tree, 0.01):.2f}  "
              f"program's process {comp_own / max(bare_own, 0.01):.2f}")
        print(f"live data reads: {live.requests}")
    finally:
        cpu_share.stop(children)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
