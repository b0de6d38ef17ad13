// The watcher's turn while no client runs: one connection attempt every 5 s,
// which lists the processes and looks for the client's name; and its check,
// every turn while connected, that the client still runs. Measured over a
// synthetic /proc of 500 processes beside the cost of one open/read/close of
// a small file there (the floor of a turn that reads something of every
// process), and over the machine's own /proc. The process list keeps what it
// learned of every process: a fresh list per turn is the cost of a turn that
// reads every process, as the watcher did before.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lcu/client_process.hpp"
#include "lcu/connector.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kProcesses = 500;
constexpr const char* kClientPid = "90000";

// Names of a desktop session, a few cut by the kernel at 15 bytes.
constexpr std::array<std::string_view, 12> kNames = {
    "systemd",         "bash",          "Xorg",     "pipewire",       "gnome-shell", "kworker/3:1",
    "evolution-alarm", "WebKitWebProc", "chromium", "gsd-media-keys", "code",        "ibus-daemon"};

fs::path bench_folder() { return fs::temp_directory_path() / ("fairwind-bench-proc-" + std::to_string(::getpid())); }

// A folder laid out like /proc: per process its short name, its executable
// link and its status line; with the client, also its process and its
// lockfile. Made once for the program's life.
fs::path make_synthetic_proc(const fs::path& folder, bool with_client) {
  for (int i = 0; i < kProcesses; ++i) {
    const std::string pid = std::to_string(1000 + i);
    const std::string_view name = kNames[static_cast<std::size_t>(i) % kNames.size()];
    fs::create_directories(folder / pid);
    std::ofstream(folder / pid / "comm") << name << "\n";
    std::ofstream(folder / pid / "stat") << pid << " (" << name << ") S 1 " << pid << " 0 0\n";
    std::error_code ec;
    fs::create_symlink(fs::path("/usr/bin") / name, folder / pid / "exe", ec);
  }
  if (with_client) {
    const fs::path install = folder.parent_path() / "install" / "League of Legends";
    fs::create_directories(install);
    fs::create_directories(folder / kClientPid);
    std::ofstream(folder / kClientPid / "stat") << kClientPid << " (LeagueClientUx) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 "
                                                << "0 1 0 4242 1000 200\n";
    fs::create_symlink(install / "LeagueClientUx", folder / kClientPid / "exe");
    std::ofstream(install / "lockfile") << "LeagueClient:" << kClientPid << ":50000:pw:https";
  }
  for (const char* other : {"self", "sys", "net", "cpuinfo"}) fs::create_directories(folder / other);
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(bench_folder(), ec);
    });
    return true;
  }();
  (void)cleanup;
  return folder;
}

const fs::path& synthetic_proc() {
  static const fs::path root = make_synthetic_proc(bench_folder() / "proc", false);
  return root;
}

const fs::path& synthetic_proc_with_client() {
  static const fs::path root = make_synthetic_proc(bench_folder() / "client" / "proc", true);
  return root;
}

// Time per process instead of per turn.
void per_process(benchmark::State& state, int processes) {
  state.counters["per_process"] =
      benchmark::Counter(processes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["processes"] = processes;
}

// The scan the watcher ran before names were read first: every process's
// executable link, its short name where the link is closed, through
// std::filesystem and streams.
std::vector<fairwind::ProcessInfo> full_scan(const fs::path& root) {
  std::vector<fairwind::ProcessInfo> processes;
  std::error_code ec;
  fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.empty() || file.find_first_not_of("0123456789") != std::string::npos) continue;
    fairwind::ProcessInfo info;
    info.pid = static_cast<std::uint32_t>(std::stoul(file));
    std::error_code link_ec;
    fs::path exe = fs::read_symlink(it->path() / "exe", link_ec);
    if (!link_ec && !exe.empty()) {
      info.name = exe.filename().string();
      info.executable = std::move(exe);
    } else {
      std::ifstream in(it->path() / "comm", std::ios::binary);
      std::ostringstream out;
      out << in.rdbuf();
      info.name = std::move(out).str();
    }
    processes.push_back(std::move(info));
  }
  return processes;
}

void BM_IdleScan_BeforeFullScan(benchmark::State& state) {
  const auto& root = synthetic_proc();
  for (auto _ : state) {
    auto processes = full_scan(root);
    std::erase_if(processes, [](const auto& p) { return p.name.find("LeagueClientUx") == std::string::npos; });
    benchmark::DoNotOptimize(processes);
  }
  per_process(state, kProcesses);
}
BENCHMARK(BM_IdleScan_BeforeFullScan)->Unit(benchmark::kMicrosecond);

// The whole connection attempt as the watcher makes it: the name search and
// the four fixed lockfile paths; with the list the program keeps, or with a
// fresh one every turn (every process read, the cost before the list kept
// what it learned).
void idle_turn(benchmark::State& state, const fs::path& root, int processes, bool fresh_list) {
  auto connector = fairwind::new_connector({.processes = fairwind::proc_process_list(root)});
  for (auto _ : state) {
    if (fresh_list) connector.options.processes = fairwind::proc_process_list(root);
    bool connected = fairwind::try_connect(connector);
    benchmark::DoNotOptimize(connected);
  }
  per_process(state, processes);
}

// The floor: one open/read/close of one process's stat line.
void one_small_read(benchmark::State& state, const std::string& path) {
  std::array<char, 64> buffer{};
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    benchmark::DoNotOptimize(got);
  }
  per_process(state, 1);
}

void BM_IdleTurn_TryConnect(benchmark::State& state) { idle_turn(state, synthetic_proc(), kProcesses, false); }
BENCHMARK(BM_IdleTurn_TryConnect)->Unit(benchmark::kMicrosecond);

void BM_IdleTurn_TryConnect_FreshList(benchmark::State& state) { idle_turn(state, synthetic_proc(), kProcesses, true); }
BENCHMARK(BM_IdleTurn_TryConnect_FreshList)->Unit(benchmark::kMicrosecond);

// The check of every connected turn: the followed client process and its
// lockfile, beside a search of every process for the client's lockfile (the
// check before the client was followed, with a list that reads only what is
// new and with a fresh one).
void connected_turn(benchmark::State& state, bool search, bool fresh_list) {
  const auto& root = synthetic_proc_with_client();
  auto connector = fairwind::new_connector({.processes = fairwind::proc_process_list(root),
                                            .fixed_lockfile_paths = {},
                                            .default_wine_prefix = std::nullopt});
  if (!fairwind::try_connect(connector)) {
    state.SkipWithError("the synthetic client was not found");
    return;
  }
  for (auto _ : state) {
    if (fresh_list) connector.options.processes = fairwind::proc_process_list(root);
    bool runs = search ? fairwind::find_lockfile_credentials(connector.options) == connector.credentials
                       : fairwind::connected_client_runs(connector);
    benchmark::DoNotOptimize(runs);
  }
  per_process(state, kProcesses);
}

void BM_ConnectedTurn_FollowedClient(benchmark::State& state) { connected_turn(state, false, false); }
BENCHMARK(BM_ConnectedTurn_FollowedClient)->Unit(benchmark::kMicrosecond);

void BM_ConnectedTurn_SearchKeptList(benchmark::State& state) { connected_turn(state, true, false); }
BENCHMARK(BM_ConnectedTurn_SearchKeptList)->Unit(benchmark::kMicrosecond);

void BM_ConnectedTurn_SearchFreshList(benchmark::State& state) { connected_turn(state, true, true); }
BENCHMARK(BM_ConnectedTurn_SearchFreshList)->Unit(benchmark::kMicrosecond);

void BM_Baseline_OneSmallRead(benchmark::State& state) {
  one_small_read(state, (synthetic_proc() / "1000" / "stat").string());
}
BENCHMARK(BM_Baseline_OneSmallRead);

int count_processes(const fs::path& root) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string file = entry.path().filename().string();
    n += !file.empty() && file.find_first_not_of("0123456789") == std::string::npos;
  }
  return n;
}

void BM_IdleTurn_TryConnect_MachineProc(benchmark::State& state) {
  idle_turn(state, "/proc", count_processes("/proc"), false);
}
BENCHMARK(BM_IdleTurn_TryConnect_MachineProc)->Unit(benchmark::kMicrosecond);

void BM_IdleTurn_TryConnect_FreshList_MachineProc(benchmark::State& state) {
  idle_turn(state, "/proc", count_processes("/proc"), true);
}
BENCHMARK(BM_IdleTurn_TryConnect_FreshList_MachineProc)->Unit(benchmark::kMicrosecond);

void BM_IdleScan_BeforeFullScan_MachineProc(benchmark::State& state) {
  const int processes = count_processes("/proc");
  for (auto _ : state) {
    auto processes_found = full_scan("/proc");
    benchmark::DoNotOptimize(processes_found);
  }
  per_process(state, processes);
}
BENCHMARK(BM_IdleScan_BeforeFullScan_MachineProc)->Unit(benchmark::kMicrosecond);

void BM_Baseline_OneSmallRead_MachineProc(benchmark::State& state) {
  one_small_read(state, "/proc/" + std::to_string(::getpid()) + "/stat");
}
BENCHMARK(BM_Baseline_OneSmallRead_MachineProc);

}  // namespace
