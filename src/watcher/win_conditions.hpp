// One-versus-one win conditions: with a one-versus-one match set, the local
// player's creep score reaching 100, a turret the player destroys or a
// champion the player kills wins the game; the watcher reports it to the
// match's back end and counts the series.
//
// Each game is reported once: once a report of it is queued (and kept after
// the back end accepted it), the game yields no further hit until another
// game starts; the page setting or clearing the match again does not re-arm
// it, nor does a restart of the program in the same game, also one whose id
// could not be read (known again by its live clock, kept with the results). A
// new game (another session game id, or, when the session could not be read,
// a live clock that runs backwards) starts without the last game's marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lcu/live_data.hpp"
#include "state/records.hpp"
#include "watcher/current_game.hpp"
#include "watcher/watcher_env.hpp"

namespace fairwind {

// What the live game turn read of the shared state, under one lock, before
// it wrote the new live counters.
struct LocalPlayerSnapshot {
  bool already_marked = false;  // this turn's whole-second key is in win_condition_marks
  std::optional<ActiveMatch> one_v_one_match;
  std::uint32_t previous_kills = 0;
  std::uint32_t previous_creep_score = 0;
};

struct WinConditionHit {
  std::string winner;
  WinCondition condition = WinCondition::Kill;
  double game_time = 0.0;
  std::uint64_t key = 0;
};

// The game time's whole seconds, truncated toward zero; 0 for a negative
// time or NaN, the largest value for a time at or beyond 2^64.
[[nodiscard]] std::uint64_t whole_second_key(double game_time);

// "Kill", "CreepScore100", "TowerDestroyed".
[[nodiscard]] std::string_view win_condition_name(WinCondition condition);

// The turn's hit, if any: CreepScore100 on the turn the creep score passes
// 100, else the first of the local player's events that qualifies (a turret
// kill, or a champion kill on a turn whose kills rose).
[[nodiscard]] std::optional<WinConditionHit> detect_win_condition(const LocalPlayerSnapshot& snapshot,
                                                                  std::string_view own_name,
                                                                  const LivePlayer* own_player,
                                                                  const LiveGameData& live, const CurrentGame& game);

// "lcu:1v1-win-detected": {"winnerSummoner","condition","gameTime"} in this order.
[[nodiscard]] std::string win_condition_hit_text(const WinConditionHit& hit);
// The report body, keys in byte order: condition, gameTime, winnerSummonerName.
[[nodiscard]] std::string win_condition_report_body(const WinConditionHit& hit);

// The last step of every live game turn with an own player.
void check_one_v_one_win(const WatcherEnv& env, const LocalPlayerSnapshot& snapshot, std::string_view own_name,
                         const LivePlayer* own_player, const LiveGameData& live);

// Puts the hit's report to the match's "/win-condition" endpoint into the
// outbox and records the game as reported; the outbox's sender counts and
// announces the series once the back end accepted it. False when the report
// could not be kept.
[[nodiscard]] bool queue_win_condition(const WatcherEnv& env, const ActiveMatch& match, const WinConditionHit& hit);

// The game bookkeeping: the session's game id on entering InProgress (none
// when unreadable), and each turn's live clock. The same game id keeps the
// marks whatever the clock does.
void note_session_game(const WatcherEnv& env, std::optional<std::uint64_t> game_id);
void note_game_time(const WatcherEnv& env, double game_time);

}  // namespace fairwind
