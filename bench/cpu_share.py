#!/usr/bin/env python3
"""CPU share, wake-ups and connections of the program, idle and in a game.

    python3 bench/cpu_share.py BUILD_DIR [--idle S] [--game S] [--closing] [--processes N]
                               [--offline] [--live-page] [--program FILE] [--detail]

BUILD_DIR holds a build of the program whose test back-end origin is a
loopback port (-DFAIRWIND_TEST_BACKEND_ORIGIN=http://127.0.0.1:<port>), as the
test build's is. As root the script runs in private PID, network and mount
namespaces of its own: the program sees only the processes started here, the
fixed ports (the origin's, the live data's 2999) are free whatever else runs
on the machine, and no client lock is needed. Without root (or with
--no-namespace) it runs beside everything else; then hold the machine's client
lock (flock /tmp/fairwind-client.lock), since the program finds any process
named like the client and port 2999 is fixed.

The script serves a small web app on the origin, starts the program on a
private Xvfb display, and measures two windows:

- idle: no League client runs, the program only scans for one every 5 s;
  with --processes N, N more idle processes run beside it (a desktop has a
  few hundred); with --offline nothing serves the origin, so the windows show
  the program's offline page and try again on their schedule;
- game: a stand-in client (a process named LeagueClientUx, its lockfile and
  its HTTPS interface) in the InProgress phase, the game's live data on port
  2999 with a game clock that runs, and an active bracket match whose back end
  (plain HTTP on loopback) takes the live reports. With --live-page the main
  page listens to the live events and draws every one, as the web app does.

Every peer keeps connections alive unless --closing is given, which makes
each one close after every answer. CPU is process time (user + system, from
/proc/PID/stat of the program and every process under it), not wall time, so
a machine busy with other work does not inflate it; it is printed as a share
of one core over the window's wall time. Wake-ups are the voluntary context
switches of the program's own threads (not its web processes), and of the
whole tree beside them. Connections are counted where the stand-ins accept
them. --program measures another build of the program (an older one, for a
baseline) with BUILD_DIR's settings.

The live data is a real game's answer when ../shared/corpus/live is there
(read at run time, never copied), else a body of the same shape with 300
events.
"""
import argparse, json, os, re, shutil, signal, socket, ssl, subprocess, sys, tempfile, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
CLK = os.sysconf("SC_CLK_TCK")


def write_app(work):
    # The footprint script's web app, plus a main page that sets the match.
    subprocess.run(["sh", "-c", ". /dev/stdin; write_app \"$0\"", work], check=True,
                   input=re.search(r"^write_app\(\) \{\n.*?^\}\n", open(os.path.join(HERE, "footprint.sh")).read(),
                                   re.S | re.M).group(0).encode())


class Counting(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, tls=None):
        self.accepted = 0
        self.requests = 0
        self.paths = {}  # (client port, method and path) -> requests
        super().__init__(address, handler)
        if tls:
            self.socket = tls.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def get_request(self):
        sock, address = super().get_request()
        self.accepted += 1
        return sock, address


def handler_for(answer, closing):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)
            self.server.requests += 1
            key = (self.client_address[1], self.command + " " + self.path.split("?")[0])
            self.server.paths[key] = self.server.paths.get(key, 0) + 1
            status, body = answer(self.command, self.path.split("?")[0])
            data = body.encode() if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            if closing:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            if closing:
                self.close_connection = True

        do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do

        def log_message(self, *args):
            pass

    return Handler


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def live_body(clock):
    corpus = os.path.join(HERE, "..", "..", "shared", "corpus", "live", "l2_classic_2025.json")
    if os.path.exists(corpus):
        data = json.load(open(corpus))
    else:
        players = [{"summonerName": f"P{i}#EUW", "riotIdGameName": f"P{i}", "championName": "Ahri",
                    "team": "ORDER" if i < 5 else "CHAOS", "level": 12, "isDead": False, "items": [],
                    "scores": {"kills": i, "deaths": 1, "assists": 2, "creepScore": 100, "wardScore": 9.0}}
                   for i in range(10)]
        data = {"activePlayer": {"summonerName": "P0#EUW", "currentGold": 500.0, "level": 12},
                "allPlayers": players, "events": {"Events": []}, "gameData": {"gameMode": "CLASSIC", "gameTime": 0}}
    events = data["events"]["Events"]
    # A long game has a few hundred events; repeat the real ones to 300.
    while len(events) < 300:
        events.append(dict(events[len(events) % max(1, len(events))] if events else
                           {"EventName": "ChampionKill", "KillerName": "P1"}, EventID=len(events)))
    data["gameData"]["gameTime"] = clock
    return json.dumps(data)


def tree(pid):
    out = [pid]
    try:
        children = open(f"/proc/{pid}/task/{pid}/children").read().split()
    except OSError:
        children = []
    for child in children:
        out += tree(int(child))
    return out


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime (all threads)
        except OSError:
            pass
    return total


def thread_table(pids):
    table = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                comm = open(f"/proc/{pid}/task/{task}/comm").read().strip()
                fields = open(f"/proc/{pid}/task/{task}/stat").read().rsplit(")", 1)[1].split()
                woken = next(int(l.split()[1]) for l in open(f"/proc/{pid}/task/{task}/status")
                             if l.startswith("voluntary_ctxt_switches"))
                table[(pid, int(task))] = (comm, int(fields[11]) + int(fields[12]), woken)
            except (OSError, StopIteration):
                pass
    return table


def window(app, seconds, detail=False):
    pids = tree(app)
    start, ticks, before = time.monotonic(), cpu_ticks(pids), thread_table(pids)
    time.sleep(seconds)
    pids = tree(app)
    wall = time.monotonic() - start
    after = thread_table(pids)
    # Threads that ended during the window are not counted; those that began
    # count from zero.
    woken = {key: wake - before.get(key, (0, 0, 0))[2] for key, (_, _, wake) in after.items()}
    if detail:
        for key, (comm, cpu, wake) in sorted(after.items()):
            old = before.get(key, (comm, 0, 0))
            if cpu - old[1] or wake - old[2]:
                print(f"  pid {key[0]} thread {key[1]} {comm:16} {cpu - old[1]:4d} ticks "
                      f"{(wake - old[2]) / wall:6.2f} wake-ups/s", file=sys.stderr)
    own = sum(count for key, count in woken.items() if key[0] == app)
    own_ticks = sum(cpu - before.get(key, (0, 0, 0))[1] for key, (_, cpu, _) in after.items() if key[0] == app)
    return (100.0 * (cpu_ticks(pids) - ticks) / CLK / wall, own / wall, sum(woken.values()) / wall,
            100.0 * own_ticks / CLK / wall)


# The main page draws every live event it hears, as the web app's live view does.
LIVE_PAGE_SCRIPT = """
<div id="live"></div>
<script>
  if (window.fairwind) {
    const live = document.getElementById("live");
    window.fairwind.event.listen("lcu:live-game", (e) => {
      const players = (e.payload && e.payload.players) || [];
      live.replaceChildren(...players.map((p) => {
        const row = document.createElement("div");
        row.textContent = JSON.stringify(p);
        return row;
      }));
    });
    window.fairwind.event.listen("lcu:status", (e) => { document.title = JSON.stringify(e.payload); });
  }
</script>
"""


def in_namespaces():
    """Runs the rest of the script in PID, network and mount namespaces of its
    own (as root), with the loopback interface up."""
    if os.environ.get("FAIRWIND_CPU_SHARE_NS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        # A /tmp of its own: the X server takes the lock of a display whose
        # owner it cannot see from here for a stale one.
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"], check=True)
        return True
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    env = dict(os.environ, FAIRWIND_CPU_SHARE_NS="1")
    os.execvpe("unshare", ["unshare", "--pid", "--net", "--mount", "--fork", "--mount-proc", "--kill-child",
                           sys.executable] + sys.argv, env)
    return False


def idle_processes(count, work):
    """Processes that sleep, as the rest of a desktop mostly does."""
    if not count:
        return []
    sleeper = os.path.join(work, "idle-process")
    shutil.copy("/bin/sleep", sleeper)
    return [subprocess.Popen([sleeper, "100000"]) for _ in range(count)]


def add_program_options(parser):
    """The options of the program measured and of how it runs."""
    parser.add_argument("--program", help="the program to measure (default BUILD_DIR/fairwind)")
    parser.add_argument("--no-namespace", action="store_true", help="run beside the machine's other processes")
    parser.add_argument("--detail", action="store_true", help="each thread's ticks and wake-ups")
    parser.add_argument("--log", help="the program's debug log goes to this file")


def open_log(args):
    """Where the program's records go: opened before the namespaces' own /tmp
    hides the place it names (in_namespaces runs the script again inside)."""
    if args.log and (args.no_namespace or os.environ.get("FAIRWIND_CPU_SHARE_NS")):
        return open(args.log, "w")
    return subprocess.DEVNULL


def origin_port(build):
    """The loopback port of the build's test back-end origin."""
    settings = open(os.path.join(build, "generated/fairwind/settings.hpp")).read()
    origin = re.search(r'test_backend_origin\[\] = "(.*)";', settings).group(1)
    return int(origin.rsplit(":", 1)[1])


def serve_app(work, port):
    """The web app of write_app on the origin's port, once it answers: the
    program's first load must find it, or the window shows the offline page
    until its next try."""
    server = subprocess.Popen([sys.executable, os.path.join(work, "serve.py"), str(port), os.path.join(work, "app")])
    for _ in range(600):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return server
        except OSError:
            time.sleep(0.1)
    server.kill()
    sys.exit("the web app's server did not start")


def self_signed(work):
    """A TLS server context with a certificate of its own, as the client's."""
    cert = os.path.join(work, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-keyout", cert, "-out", cert], check=True, capture_output=True)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert)
    return tls


def start_x_server(work, children):
    """A private Xvfb screen of 1920x1080 (added to `children`); its display."""
    display_file = os.path.join(work, "display")
    with open(display_file, "w") as fd:
        children.append(subprocess.Popen(["Xvfb", "-displayfd", str(fd.fileno()), "-screen", "0", "1920x1080x24",
                                          "-nolisten", "tcp"], pass_fds=[fd.fileno()],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for _ in range(600):
        if open(display_file).read().strip():
            return ":" + open(display_file).read().strip()
        time.sleep(0.1)
    sys.exit("the X server did not start")


def start_client(work, port, password="bench-password"):
    """The client's process (a process of its name) and its lockfile naming
    the interface on `port`."""
    folder = os.path.join(work, "League")
    os.makedirs(folder)
    shutil.copy("/bin/sleep", os.path.join(folder, "LeagueClientUx"))
    with open(os.path.join(folder, "lockfile"), "w") as f:
        f.write(f"LeagueClientUx:{os.getpid()}:{port}:{password}:https")
    return subprocess.Popen([os.path.join(folder, "LeagueClientUx"), "100000"])


def start_program(program, work, display, log, debug):
    """The program on `display` with a home of its own under `work`."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "FAIRWIND_CPU_SHARE_NS")}
    env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home)
    if debug:
        env["FAIRWIND_LOG"] = "debug"
    return subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=log)


def stop(children):
    """Ends the processes started, the last first."""
    for child in reversed(children):
        child.send_signal(signal.SIGTERM)
    for child in reversed(children):
        try:
            child.wait(5)
        except subprocess.TimeoutExpired:
            child.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--idle", type=float, default=60)
    parser.add_argument("--game", type=float, default=120)
    parser.add_argument("--settle", type=float, default=30, help="seconds before each window")
    parser.add_argument("--closing", action="store_true", help="peers close every connection")
    parser.add_argument("--processes", type=int, default=0, help="idle processes started beside the program")
    parser.add_argument("--offline", action="store_true", help="nothing serves the origin: the offline page shows")
    parser.add_argument("--live-page", action="store_true", help="the main page draws every live event")
    add_program_options(parser)
    args = parser.parse_args()
    log = open_log(args)
    private = not args.no_namespace and in_namespaces()

    program = os.path.abspath(args.program or os.path.join(args.build, "fairwind"))
    port = origin_port(args.build)
    work = tempfile.mkdtemp(prefix="fairwind-cpu-")
    children = []
    try:
        write_app(work)
        backend = serve(Counting(("127.0.0.1", 0), handler_for(lambda m, p: (200, "{}"), args.closing)))
        # The main page sets a bracket match whose back end is ours.
        main_page = open(os.path.join(work, "app", "main.html")).read().replace(
            'if (window.fairwind) window.fairwind.invoke("tray_show_main_window");',
            'if (window.fairwind) { window.fairwind.invoke("tray_show_main_window"); '
            'window.fairwind.invoke("set_active_match", {req: {matchId: "m-bench", tournamentId: "t", '
            f'authToken: "bench-token", backendUrl: "http://127.0.0.1:{backend.server_address[1]}"}}}}); }}')
        if args.live_page:
            main_page = main_page.replace("</body>", LIVE_PAGE_SCRIPT + "</body>")
        open(os.path.join(work, "app", "main.html"), "w").write(main_page)
        if not args.offline:
            children.append(serve_app(work, port))
        tls = self_signed(work)
        display = start_x_server(work, children)
        children += idle_processes(args.processes, work)
        app = start_program(program, work, display, log, bool(args.log))
        children.append(app)
        seen = len([p for p in os.listdir("/proc") if p.isdigit()]) if private else None
        where = f"{seen} processes in its namespaces" if private else "beside the machine's processes"
        print(f"program {program}; {args.processes} extra idle processes, {where}; load {os.getloadavg()[0]:.1f}",
              flush=True)

        if args.idle:
            time.sleep(args.settle)
            idle_cpu, idle_wake, tree_wake, own_cpu = window(app.pid, args.idle, args.detail)
            kind = "offline page" if args.offline else "no client"
            print(f"idle ({args.idle:.0f} s, {kind}): tree CPU {idle_cpu:.3f}% of a core (program's process "
                  f"{own_cpu:.3f}%), program's threads {idle_wake:.2f} wake-ups/s, tree {tree_wake:.2f} wake-ups/s",
                  flush=True)
        if not args.game or args.offline:
            return

        # The client: its interface, a process of its name and its lockfile.
        password = "bench-password"
        started = time.monotonic()
        answers = {"/lol-gameflow/v1/gameflow-phase": '"InProgress"',
                   "/lol-summoner/v1/current-summoner": json.dumps({"gameName": "P0", "tagLine": "EUW",
                                                                    "displayName": "P0", "summonerId": 1}),
                   "/lol-gameflow/v1/session": json.dumps({"gameData": {"gameId": 1, "teamOne": [], "teamTwo": []},
                                                          "phase": "InProgress"})}
        client = serve(Counting(("127.0.0.1", 0), handler_for(
            lambda m, p: (200, answers[p]) if p in answers else (404, "{}"), args.closing), tls))
        live = serve(Counting(("127.0.0.1", 2999), handler_for(
            lambda m, p: (200, live_body(120.0 + time.monotonic() - started)) if p.startswith("/liveclientdata")
            else (404, "{}"), args.closing), tls))
        children.append(start_client(work, client.server_address[1], password))

        time.sleep(args.settle)
        game_cpu, game_wake, tree_wake, own_cpu = window(app.pid, args.game, args.detail)
        kind = "closing" if args.closing else "keep-alive"
        page = ", a page drawing the live events" if args.live_page else ""
        print(f"in game ({args.game:.0f} s, {kind} peers{page}): tree CPU {game_cpu:.3f}% of a core (program's "
              f"process {own_cpu:.3f}%), program's threads {game_wake:.2f} wake-ups/s, tree {tree_wake:.2f} wake-ups/s")
        print(f"connections over the game: client {client.accepted} ({client.requests} requests), "
              f"live data {live.accepted} ({live.requests} requests), back end {backend.accepted} "
              f"({backend.requests} requests)")
        if args.detail:
            for name, server in (("client", client), ("live data", live), ("back end", backend)):
                for (port, path), count in sorted(server.paths.items()):
                    print(f"  {name}: connection from port {port}: {count} x {path}", file=sys.stderr)
        if backend.requests == 0:
            print("note: the back end received nothing; the page did not set the match", file=sys.stderr)
    finally:
        stop(children)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
