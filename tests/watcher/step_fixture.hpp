// The watcher's later steps run one at a time outside the loop: a fake client
// (not launched; the connector holds its credentials), the game's live data,
// a back end for reports and Discord look-ups, and the headless shell with an
// overlay window.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/windows.hpp"
#include "json/strict_reader.hpp"
#include "lcu/connector.hpp"
#include "lcu/live_data.hpp"
#include "overlay/overlay_window.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_league_client.hpp"
#include "support/fake_live_data.hpp"
#include "support/log_capture.hpp"
#include "support/real_shapes.hpp"
#include "watcher/time_fakes.hpp"
#include "watcher/watcher_env.hpp"

namespace fairwind::test {

inline constexpr const char* kLookupPath = "/api/overlay/discord-lookup";

// The real-shaped live data, read as the watcher reads it.
inline LiveGameData real_live(double game_time, const nlohmann::json& events = nlohmann::json::array()) {
  return live_game_data_from_json(read_json_strict(real_all_game_data(game_time, events).dump()).value()).value();
}

class StepFixture : public ::testing::Test {
 public:
  StepFixture() {
    connector.credentials = client.credentials();
    backend.set_default_reply({200, "", "application/json", {}});
  }

  void create_overlay() {
    WindowSettings settings;
    settings.label = kOverlayWindow;
    settings.visible = false;
    ASSERT_TRUE(shell.create_window(settings));
  }

  // Events since the given count, as "name payload-text".
  std::vector<std::string> events_since(std::size_t from = 0) const {
    std::vector<std::string> out;
    const auto events = shell.events();
    for (std::size_t i = from; i < events.size(); ++i) out.push_back(events[i].name + " " + events[i].text);
    return out;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : shell.events()) out.push_back(e.name);
    return out;
  }
  // The lines of one target, in the order they were written; by default the
  // steps' own, those of the overlay window they show and hide included.
  std::vector<std::string> watcher_lines(std::string_view target = kWatcherTarget) const {
    std::vector<std::string> out;
    for (const auto& r : log.records())
      if (r.target == target) out.push_back(r.message);
    return out;
  }

  FakeLeagueClient client;
  FakeLiveData live;
  FakeBackend backend;
  HeadlessShell shell;
  SharedStateHandle state = make_shared_state();
  FixedClock clock;
  WatcherEnv env{shell, state, clock, {}, backend.base_url()};
  LcuConnector connector =
      new_connector({.processes = system_process_list(), .fixed_lockfile_paths = {}, .live_base_url = live.base_url()});
  CapturedLog log{"debug"};
};

}  // namespace fairwind::test
