// The watcher's whole InProgress turn, once a second in a game, as the
// program runs it: the phase read from the client, the live data read from
// the game, the page's "lcu:live-game" event (its JSON text, as a page gets
// it) and the live report POSTed to the back end. The client and the game are
// loopback HTTPS servers, the back end plain HTTP on loopback as the test
// build trusts it; the body has a real game's shape and event count. Measured
// with peers that keep connections alive (as the client, the game and a back
// end behind a normal proxy do) and with peers that close every connection,
// beside the turn without its requests. The peers run in this process on
// threads of their own; the CPU column is the calling thread's time, the
// program's side of the turn alone.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/backend_origin.hpp"
#include "json/strict_reader.hpp"
#include "json/writer.hpp"
#include "lcu/connector.hpp"
#include "lcu/live_data.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/real_shapes.hpp"
#include "support/scripted_https_server.hpp"
#include "support/tls_cert.hpp"
#include "watcher/live_game.hpp"

namespace {

using nlohmann::json;
namespace test = fairwind::test;

// A long game's event log: about 250 entries, in the mix a game writes them
// (kills most, then turrets, dragons, grubs, inhibitors), at 35 minutes.
constexpr int kEvents = 250;
constexpr double kGameTime = 2100.0;

std::string game_body() {
  json events = json::array();
  const char* players[] = {"Smolder Fan", "Rival Main", "Mate", "Foe"};
  for (int i = 0; i < kEvents; ++i) {
    const double time = 60.0 + i * (kGameTime - 60.0) / kEvents;
    const char* killer = players[i % 4];
    switch (i % 10) {
      case 3: events.push_back(test::turret_killed(killer, time)); break;
      case 5: events.push_back(test::dragon_kill(killer, "Fire", time)); break;
      case 7: events.push_back(test::horde_kill(killer, time)); break;
      case 9:
        events.push_back(i % 20 == 9 ? test::inhib_killed(killer, time) : test::turret_killed(killer, time));
        break;
      default: events.push_back(test::champion_kill(killer, players[(i + 1) % 4], time));
    }
  }
  return test::real_all_game_data(kGameTime, events).dump();
}

const std::string& body() {
  static const std::string text = game_body();
  return text;
}

// The back end as the test build trusts it: plain HTTP on loopback, the
// scheme and host of the build's test origin (the program sends a token to
// no other back end), keeping connections or closing each as the peers do.
class LoopbackBackend {
 public:
  explicit LoopbackBackend(std::chrono::seconds keep_alive) {
    server_.set_keep_alive_max_count(keep_alive.count() > 0 ? 100000 : 1);
    server_.set_keep_alive_timeout(std::max<time_t>(keep_alive.count(), 1));
    server_.Post("/api/brackets/matches/m-1/live-data", [this](const httplib::Request&, httplib::Response& reply) {
      ++requests_;
      reply.set_content("{}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackBackend() {
    server_.stop();
    thread_.join();
  }
  LoopbackBackend(const LoopbackBackend&) = delete;
  LoopbackBackend& operator=(const LoopbackBackend&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t requests() const { return requests_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::atomic<std::size_t> requests_{0};
  std::thread thread_;
};

// The client, the game and the back end, and the program's side of them.
class Peers {
 public:
  explicit Peers(std::chrono::seconds keep_alive)
      : client_("pw", test::shared_test_certificate(), 0, keep_alive),
        game_(std::nullopt, test::shared_test_certificate(), 0, keep_alive),
        backend_(keep_alive),
        connector_(fairwind::new_connector({.processes = fairwind::system_process_list(),
                                            .fixed_lockfile_paths = {},
                                            .live_base_url = game_.base_url()})),
        env_{shell_, state_, clock_, fairwind::BackendOptions{}} {
    client_.answer("GET", "/lol-gameflow/v1/gameflow-phase", test::ScriptedAnswer::json(R"("InProgress")"));
    game_.answer("GET", "/liveclientdata/allgamedata", test::ScriptedAnswer::json(body()));
    connector_.credentials = fairwind::LcuCredentials{fairwind::Secret("pw"), 1, client_.port()};
    state_->write([&](fairwind::AppState& s) {
      s.active_match = fairwind::ActiveMatch{"m-1", "t-1", fairwind::Secret("token"), backend_.base_url(), 1};
    });
  }

  // The thread's back-end client outlives the peers: its connection goes
  // first, or stopping the back end waits out its keep-alive time.
  ~Peers() {
    if (auto client = fairwind::backend_client(env_.backend)) (*client)->drop_connections();
  }
  Peers(const Peers&) = delete;
  Peers& operator=(const Peers&) = delete;

  // The turn as the watcher runs it in a game with no 1v1 and the overlay
  // already hidden.
  void turn() {
    auto phase = fairwind::fetch_gameflow_phase(connector_);
    benchmark::DoNotOptimize(phase);
    fairwind::poll_live_game(env_, connector_, fairwind::get_live_game_data(connector_));
  }

  std::size_t backend_requests() const { return backend_.requests(); }
  // The back end's address, or why the build sends its reports to no
  // loopback back end.
  [[nodiscard]] std::expected<void, std::string> backend_trusted() const {
    return fairwind::check_backend_url(backend_.base_url());
  }

 private:
  test::ScriptedHttpsServer client_;
  test::ScriptedHttpsServer game_;
  LoopbackBackend backend_;
  fairwind::HeadlessShell shell_;
  fairwind::SharedStateHandle state_ = fairwind::make_shared_state();
  fairwind::SystemClock clock_;
  fairwind::LcuConnector connector_;
  fairwind::WatcherEnv env_;
};

void run_turns(benchmark::State& state, std::chrono::seconds keep_alive) {
  Peers peers(keep_alive);
  if (auto trusted = peers.backend_trusted(); !trusted) {
    state.SkipWithError(("needs a build whose test origin is a loopback http one: " + trusted.error()).c_str());
    return;
  }
  for (auto _ : state) peers.turn();
  if (peers.backend_requests() < static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("the back end missed live reports");
  state.counters["body_bytes"] = static_cast<double>(body().size());
}

void BM_LiveTurn_KeptConnections(benchmark::State& state) { run_turns(state, std::chrono::seconds(30)); }
BENCHMARK(BM_LiveTurn_KeptConnections)->Unit(benchmark::kMicrosecond);

// Every request on a new connection: a TCP and TLS handshake each (the TLS
// session resumed from the shared cache).
void BM_LiveTurn_ClosingPeers(benchmark::State& state) { run_turns(state, std::chrono::seconds(0)); }
BENCHMARK(BM_LiveTurn_ClosingPeers)->Unit(benchmark::kMicrosecond);

// The turn's own work without its requests: the read of the body, the
// players and objectives, the page's event text and the report's body.
void BM_LiveTurn_WithoutRequests(benchmark::State& state) {
  for (auto _ : state) {
    auto tree = fairwind::read_json_strict(body());
    auto live = fairwind::live_game_data_from_json(*tree);
    std::optional<std::string> own = live->active_player->summoner_name;
    const auto players = fairwind::live_player_stats(*live, own);
    auto update = fairwind::json::to_text(fairwind::live_game_update(*live, own, players));
    auto report = fairwind::live_data_report_body(*live, own, players,
                                                  fairwind::count_team_objectives(live->events, live->all_players));
    benchmark::DoNotOptimize(update);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_LiveTurn_WithoutRequests)->Unit(benchmark::kMicrosecond);

}  // namespace
