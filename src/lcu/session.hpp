// The players of the current game session, as the loading screen shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// One entry of a session team list: its name as session_players_from_json
// reads it (empty for the nameless entries of current clients) and its
// puuid (empty when missing).
struct SessionSeat {
  std::string name;
  std::string puuid;
  std::string team;  // "ORDER" or "CHAOS", as for SessionPlayer

  bool operator==(const SessionSeat&) const = default;
};

// Every object entry of gameData.teamOne, then of gameData.teamTwo, that has
// a name or a puuid. Nothing when either team list is missing.
[[nodiscard]] std::optional<std::vector<SessionSeat>> session_seats_from_json(const nlohmann::json& body);

// The team of the entry with this puuid; nothing for an empty puuid or one
// the session does not list.
[[nodiscard]] std::optional<std::string> session_team_of(const nlohmann::json& body, std::string_view puuid);

// gameData.gameId of a session answer, when it is an unsigned integer.
[[nodiscard]] std::optional<std::uint64_t> session_game_id_from_json(const nlohmann::json& body);

}  // namespace fairwind
