#!/usr/bin/env python3
"""CPU share, wake-ups and connections of the program, idle and in a game.

    flock /tmp/fairwind-client.lock python3 bench/cpu_share.py BUILD_DIR [--idle S] [--game S] [--closing]

BUILD_DIR holds a build of the program whose test back-end origin is a free
loopback port (-DFAIRWIND_TEST_BACKEND_ORIGIN=http://127.0.0.1:<port>). The
script serves a small web app there, starts the program on a private Xvfb
display, and measures two windows:

- idle: no League client runs, the program only scans for one every 5 s;
- game: a stand-in client (a process named LeagueClientUx, its lockfile and
  its HTTPS interface) in the InProgress phase, the game's live data on port
  2999 with a game clock that runs, and an active bracket match whose back end
  (plain HTTP on loopback) takes the live reports.

Every peer keeps connections alive unless --closing is given, which makes
each one close after every answer. CPU is process time (user + system, from
/proc/PID/stat of the program and every process under it), not wall time, so
a machine busy with other work does not inflate it; it is printed as a share
of one core over the window's wall time. Wake-ups are the voluntary context
switches of the program's own threads (not its web processes). Connections
are counted where the stand-ins accept them.

The live data is a real game's answer when ../shared/corpus/live is there
(read at run time, never copied), else a body of the same shape with 300
events. Run it under the machine's client lock: the program finds any
process named like the client, and port 2999 is fixed.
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
    woken = sum(wake - before.get(key, (0, 0, 0))[2] for key, (_, _, wake) in after.items() if key[0] == app)
    if detail:
        for key, (comm, cpu, wake) in sorted(after.items()):
            old = before.get(key, (comm, 0, 0))
            if cpu - old[1] or wake - old[2]:
                print(f"  pid {key[0]} thread {key[1]} {comm:16} {cpu - old[1]:4d} ticks "
                      f"{(wake - old[2]) / wall:6.2f} wake-ups/s", file=sys.stderr)
    return (100.0 * (cpu_ticks(pids) - ticks) / CLK / wall, woken / wall)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--idle", type=float, default=60)
    parser.add_argument("--game", type=float, default=120)
    parser.add_argument("--settle", type=float, default=15, help="seconds before each window")
    parser.add_argument("--closing", action="store_true", help="peers close every connection")
    parser.add_argument("--detail", action="store_true", help="each thread's ticks and wake-ups")
    parser.add_argument("--log", help="the program's debug log goes to this file")
    args = parser.parse_args()

    program = os.path.join(args.build, "fairwind")
    settings = open(os.path.join(args.build, "generated/fairwind/settings.hpp")).read()
    origin = re.search(r'test_backend_origin\[\] = "(.*)";', settings).group(1)
    port = int(origin.rsplit(":", 1)[1])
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
        open(os.path.join(work, "app", "main.html"), "w").write(main_page)
        children.append(subprocess.Popen([sys.executable, os.path.join(work, "serve.py"), str(port),
                                          os.path.join(work, "app")]))
        cert = os.path.join(work, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-keyout", cert, "-out", cert], check=True, capture_output=True)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert)

        display_file = os.path.join(work, "display")
        with open(display_file, "w") as fd:
            children.append(subprocess.Popen(["Xvfb", "-displayfd", str(fd.fileno()), "-screen", "0", "1920x1080x24",
                                              "-nolisten", "tcp"], pass_fds=[fd.fileno()],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(100):
            if open(display_file).read().strip():
                break
            time.sleep(0.1)
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update(DISPLAY=":" + open(display_file).read().strip(), HOME=home,
                   XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
                   XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home)
        if args.log:
            env["FAIRWIND_LOG"] = "debug"
        log = open(args.log, "w") if args.log else subprocess.DEVNULL
        app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=log)
        children.append(app)

        time.sleep(args.settle)
        idle_cpu, idle_wake = window(app.pid, args.idle, args.detail)
        print(f"idle ({args.idle:.0f} s, no client): tree CPU {idle_cpu:.3f}% of a core, "
              f"program's threads {idle_wake:.2f} wake-ups/s", flush=True)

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
        folder = os.path.join(work, "League")
        os.makedirs(folder)
        shutil.copy("/bin/sleep", os.path.join(folder, "LeagueClientUx"))
        with open(os.path.join(folder, "lockfile"), "w") as f:
            f.write(f"LeagueClientUx:{os.getpid()}:{client.server_address[1]}:{password}:https")
        children.append(subprocess.Popen([os.path.join(folder, "LeagueClientUx"), "100000"]))

        time.sleep(args.settle)
        game_cpu, game_wake = window(app.pid, args.game, args.detail)
        kind = "closing" if args.closing else "keep-alive"
        print(f"in game ({args.game:.0f} s, {kind} peers): tree CPU {game_cpu:.3f}% of a core, "
              f"program's threads {game_wake:.2f} wake-ups/s")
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
        for child in reversed(children):
            child.send_signal(signal.SIGTERM)
        for child in reversed(children):
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
