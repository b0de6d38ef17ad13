// The one piece of mutable state shared by the watcher, the overlay resolver
// and the commands. It lives only in memory, inside SharedState.
// Not thread-safe on its own: every thread reaches it through SharedState's
// read and write sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/records.hpp"

namespace fairwind {

struct AppState {
  std::optional<LcuCredentials> lcu_credentials;
  // The last finished game whose result was not submitted.
  std::optional<MatchResult> match_data;
  // Read when the watcher connected; never cleared during a run.
  std::optional<std::string> summoner_name;
  // Decimal game ids submitted successfully; only grows during a run.
  std::vector<std::string> submitted_game_ids;
  std::optional<ActiveMatch> active_match;
  std::optional<ActiveScrim> active_scrim;
  // Every finished game since the series was last reset, oldest first.
  std::vector<MatchResult> series_results;
  std::optional<ActiveMatch> active_1v1_match;
  std::vector<std::uint64_t> win_condition_marks;
  std::vector<OverlayPlayer> overlay_players;
  std::uint32_t live_creep_score = 0;
  std::uint32_t live_kills = 0;
  std::int32_t overlay_offset_x = 0;
  std::int32_t overlay_offset_y = 0;
  bool overlay_enabled = true;
  bool overlay_players_resolved = false;
  GameflowPhase phase = GameflowPhase::None;
};

}  // namespace fairwind
