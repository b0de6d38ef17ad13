/*
 * Turns the client's end-of-game statistics block into one MatchResult per finished game.
 * handle_end_of_game only fetches the block and hands it on; handle_eog_block does the work in a
 * fixed order. It first skips games whose id is already among the submitted or pending ones, then
 * finds the local player and builds the result. It then announces "lcu:match-result", passes the
 * result to auto_submit_result, and only after that writes it into the shared state. The puuid is
 * fetched lazily through the CurrentPuuid callback, so the client is asked only when the name
 * alone cannot decide.
 */
#include "watcher/end_of_game.hpp"

#include <algorithm>

#include "lcu/connector.hpp"
#include "log/log.hpp"
#include "results/match_result.hpp"
#include "results/saved_results.hpp"
#include "results/submission.hpp"
#include "text/ascii.hpp"
#include "watcher/auto_submit.hpp"

namespace fairwind {

namespace {

// Both pointers point into the block passed to find_local_player, so they are valid only while
// that block lives.
struct LocalPlayer {
  const EogTeam* team;
  const EogPlayer* player;
};

// Walks the teams, then their players, in block order and returns the first match; none when
// nobody matches.
template <typename Matches>
std::optional<LocalPlayer> first_player(const EogStatsBlock& block, Matches matches) {
  for (const auto& team : block.teams) {
    for (const auto& player : team.players) {
      if (matches(player)) return LocalPlayer{&team, &player};
    }
  }
  return std::nullopt;
}

// The client's own mark decides when the block carries it; else the account
// id; else the name, which recent clients write differently in different
// places, so it comes last.
std::optional<LocalPlayer> find_local_player(const EogStatsBlock& block, std::string_view summoner_name,
                                             const CurrentPuuid& current_puuid) {
  // Once any player carries the flag at all, the flag alone decides: a block whose flags are all
  // false yields no player and never falls back to puuid or name.
  const bool marked = std::ranges::any_of(block.teams, [](const EogTeam& team) {
    return std::ranges::any_of(team.players, [](const EogPlayer& p) { return p.is_local_player.has_value(); });
  });
  if (marked) return first_player(block, [](const EogPlayer& p) { return p.is_local_player.value_or(false); });
  const bool has_puuids = std::ranges::any_of(block.teams, [](const EogTeam& team) {
    return std::ranges::any_of(team.players, [](const EogPlayer& p) { return p.puuid.has_value(); });
  });
  // The callback may be empty (its default is {}), so it is tested before it is called. A puuid
  // that matches nobody falls through to the name match.
  if (has_puuids && current_puuid) {
    if (const auto puuid = current_puuid()) {
      if (auto found = first_player(block, [&](const EogPlayer& p) { return p.puuid == *puuid; })) return found;
    }
  }
  // An absent name is "" and names nobody.
  return first_player(block, [&](const EogPlayer& p) {
    return !p.summoner_name.empty() && equals_ignoring_ascii_case(p.summoner_name, summoner_name);
  });
}

}  // namespace

void handle_end_of_game(const WatcherEnv& env, const LcuConnector& connector) {
  handle_eog_block(env, get_eog_stats_block(connector), [&] { return fetch_summoner_puuid(connector); });
}

void handle_eog_block(const WatcherEnv& env, const std::optional<EogStatsBlock>& block,
                      const CurrentPuuid& current_puuid) {
  if (!block) {
    log::debug(kWatcherTarget, "eog stats not available yet");
    return;
  }
  // submitted_game_ids holds ids as text, so the numeric id is converted once for the lookup.
  const std::string game_id = std::to_string(block->game_id);

  enum class Seen { New, Submitted, Pending };
  // One read classifies the game, and Submitted is checked before Pending.
  const Seen seen = env.state->read([&](const AppState& state) {
    if (std::ranges::find(state.submitted_game_ids, game_id) != state.submitted_game_ids.end()) return Seen::Submitted;
    if (game_pending(state, block->game_id)) return Seen::Pending;
    return Seen::New;
  });
  if (seen == Seen::Submitted) {
    log::debug(kWatcherTarget, "game {} already processed", block->game_id);
    return;
  }
  if (seen == Seen::Pending) {
    log::debug(kWatcherTarget, "game {} pending manual submit", block->game_id);
    return;
  }

  const auto summoner_name = env.state->read([](const AppState& state) { return state.summoner_name; });
  if (!summoner_name) {
    log::error(kWatcherTarget, "summoner name not available at end-of-game");
    return;
  }

  const auto local = find_local_player(*block, *summoner_name, current_puuid);
  // Nothing is recorded here, so a later call with the same block goes through every step again.
  if (!local) return;

  MatchResult result;
  result.game_id = block->game_id;
  result.win = local->team->is_winning_team;
  result.kda = {local->player->kills, local->player->deaths, local->player->assists};
  result.game_mode = block->game_mode;
  result.game_duration = block->game_length;
  result.champion_name = local->player->champion_name;
  result.timestamp = env.clock.now_utc();
  result.players = eog_players(*block);

  log::info(kWatcherTarget, "match result: game_id={}, win={}, kda={}/{}/{}", result.game_id, result.win,
            result.kda.kills, result.kda.deaths, result.kda.assists);
  emit_game_event_text(env.shell, env.page_events.get(), "lcu:match-result", serialize_match_result(result));

  // The submit runs before the state write below, so series_results does not yet hold this game
  // while the result is queued.
  const bool submitted = auto_submit_result(env, result, summoner_name);

  // The game joins the series results even when it was submitted.
  env.state->write([&](AppState& state) {
    state.series_results.push_back(result);
    // The sender may have delivered the game since it was queued: a game
    // the back end took is never pending.
    if (!submitted && !game_submitted(state, result.game_id)) keep_pending_result(state, std::move(result));
  });
}

}  // namespace fairwind
