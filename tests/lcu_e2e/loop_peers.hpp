// The peers of a watcher loop that a test turns one turn at a time: a fake
// client whose process is found through /proc, the game's live data, a back
// end, the headless shell and a sleeper that records the pauses.
#pragma once

#include <memory>

#include "platform/headless/headless_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_league_client.hpp"
#include "support/fake_live_data.hpp"
#include "support/log_capture.hpp"
#include "watcher/time_fakes.hpp"
#include "watcher/watcher.hpp"

namespace fairwind::test {

struct LoopPeers {
  // Finds only the client processes this program started, and no lockfile
  // at the usual places; reads the fake live data.
  WatcherDeps peer_deps() const {
    WatcherDeps deps;
    deps.connector.processes = processes_started_by_this_program();
    deps.connector.fixed_lockfile_paths = {};
    deps.connector.live_base_url = live.base_url();
    deps.sleeper = sleeper;
    return deps;
  }

  CapturedLog log{"info"};
  FakeLeagueClient client;
  FakeLiveData live;
  FakeBackend backend;
  HeadlessShell shell;
  SharedStateHandle state = make_shared_state();
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
  std::unique_ptr<WatcherLoop> loop;
};

}  // namespace fairwind::test
