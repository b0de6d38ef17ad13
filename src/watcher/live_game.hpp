// The watcher's live game turn, once per InProgress turn: "lcu:live-game" to
// the pages, the live statistics with both teams' objectives to the active
// bracket match's back end, the local player's counters into the shared
// state, and the one-versus-one check.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lcu/live_data.hpp"
#include "state/records.hpp"
#include "watcher/watcher_env.hpp"
#include "watcher/win_conditions.hpp"

namespace fairwind {

struct DragonKill {
  std::string type;

  bool operator==(const DragonKill&) const = default;
};

// Team 1 is "ORDER", team 2 "CHAOS".
struct TeamObjectives {
  std::uint32_t baron_team1 = 0;
  std::uint32_t baron_team2 = 0;
  std::vector<DragonKill> dragons_team1;
  std::vector<DragonKill> dragons_team2;
  std::uint32_t herald_team1 = 0;
  std::uint32_t herald_team2 = 0;
  std::uint32_t grubs_team1 = 0;
  std::uint32_t grubs_team2 = 0;
  std::uint32_t towers_team1 = 0;
  std::uint32_t towers_team2 = 0;
  std::uint32_t inhibitors_team1 = 0;
  std::uint32_t inhibitors_team2 = 0;

  bool operator==(const TeamObjectives&) const = default;
};

// Objectives from the game's event log. A turret or inhibitor counts for the
// team that did not own it, as its id tells (structure_owner_team), whoever
// destroyed it; other objectives, and structures whose id tells no owner,
// count for the team of the first player the killer names (killer_is), and
// for no team when the killer names nobody. Nothing when the live data has
// no event log at all.
[[nodiscard]] std::optional<TeamObjectives> count_team_objectives(const std::optional<LiveEventLog>& events,
                                                                  const std::vector<LivePlayer>& players);

// The twelve members, keys in byte order.
[[nodiscard]] nlohmann::json team_objectives_to_value(const TeamObjectives& objectives);

// One PlayerStats per live player; only the own player carries the active
// player's level and gold.
[[nodiscard]] std::vector<PlayerStats> live_player_stats(const LiveGameData& live,
                                                         const std::optional<std::string>& own_name);

// The payload of "lcu:live-game".
[[nodiscard]] nlohmann::json live_game_update(const LiveGameData& live, const std::optional<std::string>& own_name,
                                              const std::vector<PlayerStats>& players);

// The body of the live-data report: the update plus "objectives" (null
// without an event log).
[[nodiscard]] std::string live_data_report_body(const LiveGameData& live, const std::optional<std::string>& own_name,
                                                const std::vector<PlayerStats>& players,
                                                const std::optional<TeamObjectives>& objectives);

// POSTs the report to the active bracket match; nothing without one. A send
// failure is a debug record, an answer of any status is not looked at.
void report_live_data(const WatcherEnv& env, const LiveGameData& live, const std::optional<std::string>& own_name,
                      const std::vector<PlayerStats>& players, const std::optional<TeamObjectives>& objectives);

// Reads the snapshot, then writes the own player's kills and creep score (0
// when the own player is not among the players). The own player is the
// first whose summoner name equals own_name, ignoring ASCII case.
[[nodiscard]] std::pair<LocalPlayerSnapshot, const LivePlayer*> update_local_player(const WatcherEnv& env,
                                                                                    const LiveGameData& live,
                                                                                    std::string_view own_name);

// The turn, on the turn's one read of the live data; nothing when the game
// gave none (it is not asked again).
void poll_live_game(const WatcherEnv& env, const std::optional<LiveGameData>& live);

}  // namespace fairwind
