// The one piece of mutable state shared by the watcher, the overlay resolver
// and the commands. It lives only in memory, inside SharedState.
// Not thread-safe on its own: every thread reaches it through SharedState's
// read and write sections.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/records.hpp"

namespace fairwind {

// Games whose submission and one-versus-one records are kept.
inline constexpr std::size_t kMaxRememberedGames = 1000;

struct AppState {
  std::optional<LcuCredentials> lcu_credentials;
  // The newest finished game whose result was not accepted yet.
  std::optional<MatchResult> match_data;
  // Older games not accepted yet, oldest first: a newer game no longer
  // pushes them out.
  std::vector<MatchResult> older_pending;
  // Read when the watcher connected; never cleared during a run.
  std::optional<std::string> summoner_name;
  // Decimal game ids submitted successfully, oldest first; kept on disk and
  // bounded to the newest kMaxRememberedGames.
  std::vector<std::string> submitted_game_ids;
  // The one-versus-one report of each recent game, oldest first; bounded alike.
  std::vector<OneVersusOneGame> one_v_one_games;
  // The report of the game under way when its id could not be read.
  std::optional<UnidentifiedGameReport> unidentified_report;
  // Bearer tokens the page handed over, by "match:<id>" and "scrim:<id>";
  // memory only. The outbox sends an entry once its match's token is here.
  std::map<std::string, PageToken> backend_tokens;
  // Counts the page's settings of a match or scrim: each one lets waiting
  // outbox entries of it go at once.
  std::uint64_t token_settings = 0;
  // The messages waiting in the outbox, as the sender last listed them.
  std::vector<OutboxItem> outbox;
  // Where the game under way was to be reported when it started.
  std::optional<GameTarget> game_target;
  // The game target read from disk at start: the game the program was
  // restarted in.
  std::optional<GameTarget> restored_game_target;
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

// Keys of AppState::backend_tokens.
inline std::string match_token_key(std::string_view match_id) { return "match:" + std::string(match_id); }
inline std::string scrim_token_key(std::string_view scrim_id) { return "scrim:" + std::string(scrim_id); }

}  // namespace fairwind
