// The players of the current game session, as the loading screen shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fairwind {

struct SessionPlayer {
  std::string name;  // never empty
  std::string team;  // "ORDER" for the first team, "CHAOS" for the second

  bool operator==(const SessionPlayer&) const = default;
};

// Reads gameData.teamOne and gameData.teamTwo of a session answer. Nothing
// when either team list is missing or no player has a usable name.
std::optional<std::vector<SessionPlayer>> session_players_from_json(const nlohmann::json& body);

// gameData.gameId of a session answer, when it is an unsigned integer.
[[nodiscard]] std::optional<std::uint64_t> session_game_id_from_json(const nlohmann::json& body);

}  // namespace fairwind
