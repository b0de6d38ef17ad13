// The match watcher: one endless loop on a dedicated thread that follows the
// League client from lobby to end of game.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lcu/connector.hpp"
#include "os/clock.hpp"
#include "overlay/overlay_window.hpp"
#include "overlay/resolver.hpp"
#include "shell/shell.hpp"
#include "watcher/live_game.hpp"
#include "watcher/loading_screen.hpp"
#include "watcher/watcher_env.hpp"

namespace fairwind {

// Pause after every turn outside a running game, and while no client is known.
inline constexpr std::chrono::milliseconds kWatcherIdlePause = std::chrono::seconds(5);
// Pause after every turn while a game runs.
inline constexpr std::chrono::milliseconds kWatcherInGamePause = std::chrono::seconds(1);

// The overlay and live-game steps a turn calls, replaceable so a test can
// see where in the turn they run.
struct WatcherSteps {
  std::function<void(const WatcherEnv&)> clear_player_cache = [](const WatcherEnv& env) {
    fairwind::clear_player_cache(*env.state);
  };
  std::function<void(const WatcherEnv&, const std::vector<OverlayPlayer>&, OverlayVisibility)> update_overlay_window =
      [](const WatcherEnv& env, const std::vector<OverlayPlayer>& players, OverlayVisibility visibility) {
        fairwind::update_overlay_window(env.shell, players, visibility);
      };
  std::function<void(const WatcherEnv&, const LcuConnector&)> enter_in_progress = fairwind::enter_in_progress;
  std::function<void(const WatcherEnv&, const LcuConnector&, const std::optional<LiveGameData>&)> poll_loading_screen =
      fairwind::poll_loading_screen;
  std::function<void(const WatcherEnv&, const LcuConnector&, std::optional<LiveGameData>)> poll_live_game =
      fairwind::poll_live_game;
};

// Everything the loop takes from outside. Production uses the defaults.
struct WatcherDeps {
  ConnectorOptions connector;
  std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  std::shared_ptr<Sleeper> sleeper = std::make_shared<RealSleeper>();
  BackendOptions backend;
  std::string lookup_origin = settings::test_backend_origin;
  WatcherSteps steps;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>(std::nullopt);
  std::shared_ptr<HeldPageEvents> page_events = nullptr;
};

// The loop's own state, kept from one turn to the next: its one connector
// (connected exactly while it holds credentials) and what it was handed.
class WatcherLoop {
 public:
  // Logs "LCU watcher started" and creates the connector.
  WatcherLoop(Shell& shell, SharedStateHandle state, WatcherDeps deps);

  // One turn, its pause included.
  void turn();

  // Turns for ever; a turn that throws is logged and followed by the idle
  // pause, so nothing ends the loop.
  [[noreturn]] void run();

  const LcuConnector& connector() const { return connector_; }

 private:
  bool connect_if_needed();
  bool process_still_runs();
  void handle_phase_change(GameflowPhase new_phase);
  void in_progress_turn();
  void pause(std::chrono::milliseconds duration);

  WatcherDeps deps_;
  WatcherEnv env_;
  LcuConnector connector_;
};

// Creates the loop and runs it on the calling thread.
[[noreturn]] void run_lcu_watcher(Shell& shell, SharedStateHandle state, WatcherDeps deps = {});

// Creates the loop (its start line and connector) on the calling thread, then
// runs it on its own detached thread until the process ends.
// Results go into `outbox`; without one, into an outbox of memory only. A
// game's events wait in `page_events`, when given, until the main page listens.
void start_watcher_task(Shell& shell, SharedStateHandle state, std::shared_ptr<Outbox> outbox = nullptr,
                        std::shared_ptr<HeldPageEvents> page_events = nullptr);

}  // namespace fairwind
