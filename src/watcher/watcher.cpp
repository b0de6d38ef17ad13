/*
 * Runs the watcher loop: each turn makes sure a client connection exists, checks that the client
 * still runs, then reads the gameflow phase and acts on any change of it. A running game takes the
 * in-progress path with the short pause; every other phase goes on to the status emit and the idle
 * pause. The loop's steps share the shared state, the lookup runner and the game memory through
 * `env_`. The connector is the one piece of connection state the loop keeps between turns.
 */
#include "watcher/watcher.hpp"

#include <exception>
#include <thread>

#include "lcu/client_process.hpp"
#include "lcu/phase.hpp"
#include "log/log.hpp"
#include "watcher/end_of_game.hpp"

namespace fairwind {

namespace {

WatcherEnv make_env(Shell& shell, SharedStateHandle state, const WatcherDeps& deps) {
  log::info(kWatcherTarget, "LCU watcher started");
  // The env keeps a reference to the clock that `deps.clock` owns, so `deps` must be the loop's
  // own member, which lives as long as the loop.
  WatcherEnv env{shell, std::move(state), *deps.clock, deps.backend, deps.lookup_origin};
  env.outbox = deps.outbox;
  env.page_events = deps.page_events;
  return env;
}

bool is_end_of_game(GameflowPhase phase) {
  return phase == GameflowPhase::WaitingForStats || phase == GameflowPhase::PreEndOfGame ||
         phase == GameflowPhase::EndOfGame;
}

}  // namespace

// Members are built in declaration order, so `deps_` is filled first and `env_` and `connector_`
// read it rather than the moved-from parameter.
WatcherLoop::WatcherLoop(Shell& shell, SharedStateHandle state, WatcherDeps deps)
    : deps_(std::move(deps)),
      env_(make_env(shell, std::move(state), deps_)),
      connector_(new_connector(deps_.connector)) {}

void WatcherLoop::pause(std::chrono::milliseconds duration) { deps_.sleeper->sleep_for(duration); }

bool WatcherLoop::connect_if_needed() {
  // A connector with credentials counts as connected, so a connected turn skips the connect
  // attempt and its announcements.
  if (connector_.credentials) return true;
  if (try_connect(connector_)) {
    (void)env_.shell.emit("lcu:connected", nullptr);
    env_.state->write([&](AppState& state) { state.lcu_credentials = connector_.credentials; });
    emit_lcu_status(env_.shell, connector_, *env_.state);
    if (auto name = fetch_summoner_name(connector_))
      env_.state->write([&](AppState& state) { state.summoner_name = std::move(*name); });
  }
  // False after a failed attempt, which sends the turn into the idle pause.
  return connector_.credentials.has_value();
}

// A client restarted between two turns has written a new lockfile; the
// connector takes it over without announcing a new connection.
bool WatcherLoop::process_still_runs() {
  if (connected_client_runs(connector_)) return true;
  return try_connect(connector_);
}

void WatcherLoop::handle_phase_change(GameflowPhase new_phase) {
  // The phase in the shared state is the last one seen, so only a transition does the work below;
  // a repeated phase returns at once.
  const auto old_phase = env_.state->read([](const AppState& state) { return state.phase; });
  if (new_phase == old_phase) return;
  log::info(kWatcherTarget, "gameflow phase: {} -> {}", old_phase, new_phase);
  env_.state->write([&](AppState& state) { state.phase = new_phase; });
  (void)env_.shell.emit("lcu:phase-changed", std::string(gameflow_phase_name(new_phase)));
  // Leaving a game cancels the pending look-ups first, so no name answer can show the overlay
  // after it is hidden.
  if (old_phase == GameflowPhase::InProgress) {
    env_.lookups->cancel();
    deps_.steps.clear_player_cache(env_);
    deps_.steps.update_overlay_window(env_, {}, OverlayVisibility::Hidden);
  }
  if (new_phase == GameflowPhase::InProgress) deps_.steps.enter_in_progress(env_, connector_);
}

void WatcherLoop::in_progress_turn() {
  // Live data is read once per turn and shared by both steps below. It is moved into the last of
  // them.
  auto live = get_live_game_data(connector_);
  // The live game time is compared with the threshold here. A time of 0.5 or no data at all means
  // the loading screen is still up; a time of 1.0 or more hides the overlay.
  if (live && live->game_data.game_time >= 1.0) {
    // Names that come late must not bring the overlay back over the game.
    env_.lookups->cancel();
    deps_.steps.update_overlay_window(env_, {}, OverlayVisibility::Hidden);
  } else {
    deps_.steps.poll_loading_screen(env_, connector_, live);
  }
  // Runs on every in-progress turn, whichever branch ran above.
  deps_.steps.poll_live_game(env_, connector_, std::move(live));
  pause(kWatcherInGamePause);
}

void WatcherLoop::turn() {
  if (!connect_if_needed()) {
    pause(kWatcherIdlePause);
    return;
  }
  if (!process_still_runs()) {
    // Once the client is gone, the credentials and the phase are cleared, so the status emitted
    // next shows it as disconnected.
    env_.state->write([](AppState& state) {
      state.lcu_credentials.reset();
      state.phase = GameflowPhase::None;
    });
    emit_lcu_status(env_.shell, connector_, *env_.state);
    pause(kWatcherIdlePause);
    return;
  }
  const GameflowPhase phase = fetch_gameflow_phase(connector_);
  handle_phase_change(phase);
  // An in-progress turn returns early, skipping the status emit and using the one-second pause
  // instead of the five-second one.
  if (phase == GameflowPhase::InProgress) {
    in_progress_turn();
    return;
  }
  if (is_end_of_game(phase)) handle_end_of_game(env_, connector_);
  emit_lcu_status(env_.shell, connector_, *env_.state);
  pause(kWatcherIdlePause);
}

void WatcherLoop::run() {
  for (;;) {
    try {
      turn();
    } catch (const std::exception& error) {
      log::error(kWatcherTarget, "watcher turn failed: {}", error.what());
      pause(kWatcherIdlePause);
    }
  }
}

void run_lcu_watcher(Shell& shell, SharedStateHandle state, WatcherDeps deps) {
  WatcherLoop(shell, std::move(state), std::move(deps)).run();
}

void start_watcher_task(Shell& shell, SharedStateHandle state, std::shared_ptr<Outbox> outbox,
                        std::shared_ptr<HeldPageEvents> page_events) {
  WatcherDeps deps;
  // A null outbox leaves the default outbox in `deps`, which holds results in memory only.
  if (outbox) deps.outbox = std::move(outbox);
  deps.page_events = std::move(page_events);
  // Building the connector here sets up the TLS library before set-up goes
  // on, rather than on a thread racing the rest of the program.
  auto loop = std::make_unique<WatcherLoop>(shell, std::move(state), std::move(deps));
  // The thread takes ownership of the loop. Because `run` never returns, the thread is detached
  // and the loop lives until the process ends.
  std::thread([loop = std::move(loop)] { loop->run(); }).detach();
}

}  // namespace fairwind
