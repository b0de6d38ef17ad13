// The League client's end-of-game statistics block, read strictly: one JSON
// value, listed members at most once, required members present, integers only
// where counts are expected. The client's real block carries the counts in a
// "stats" object and names players by Riot ID ("riotIdGameName" and
// "riotIdTagLine", its summonerName empty or the game name alone); both forms
// are understood. Members that only label a player (its name and champion)
// read as "" when absent: older clients leave out championName, and a result
// is not lost for a label.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/records.hpp"

namespace fairwind {

struct EogPlayer {
  std::string summoner_name;
  std::string champion_name;
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t assists = 0;
  std::optional<bool> is_local_player;
  // The account's id, when the block gives it as a text.
  std::optional<std::string> puuid;

  bool operator==(const EogPlayer&) const = default;
};

struct EogTeam {
  std::uint32_t team_id = 0;
  bool is_winning_team = false;
  std::vector<EogPlayer> players;

  bool operator==(const EogTeam&) const = default;
};

struct EogStatsBlock {
  std::uint64_t game_id = 0;
  std::string game_mode;
  double game_length = 0.0;
  std::vector<EogTeam> teams;

  bool operator==(const EogStatsBlock&) const = default;
};

// Reads a response body. The error text says what was wrong; nobody shows it
// to the user, it helps tests and debugging.
[[nodiscard]] std::expected<EogStatsBlock, std::string> parse_eog_stats_block(std::string_view body);

// Walks every player of a block, team by team in block order, yielding each
// as PlayerStats with the team written "team<id>" and no live-only members.
class EogPlayerWalk {
 public:
  explicit EogPlayerWalk(const EogStatsBlock& block) : block_(&block) {}
  std::optional<PlayerStats> next_eog_player();

 private:
  const EogStatsBlock* block_;
  std::size_t team_ = 0;
  std::size_t player_ = 0;
};

// Everything next_eog_player yields, in order.
std::vector<PlayerStats> eog_players(const EogStatsBlock& block);

}  // namespace fairwind
