/*
 * Reads the client's session answer. team_lists finds gameData.teamOne and gameData.teamTwo and
 * pairs them with "ORDER" and "CHAOS", and every function that uses it walks the two lists in that
 * order. player_name picks each entry's display name and puuid_of its puuid. Seats keep both so
 * that entries can be named by Riot ID later, players keep only the named entries, and
 * session_team_of looks one puuid up. session_game_id_from_json reads gameData.gameId.
 */
#include "lcu/session.hpp"

#include <array>
#include <utility>

namespace fairwind {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The name a session entry is shown by; empty skips the player.
std::string player_name(const nlohmann::json& entry) {
  // summonerInternalName is tried only when the summonerName key is absent. A summonerName present
  // with a non-string value, such as null, skips both and goes on to gameName.
  const nlohmann::json* chosen = member(entry, "summonerName");
  if (chosen == nullptr) chosen = member(entry, "summonerInternalName");
  // An empty summoner name is taken as the answer: the player is skipped
  // rather than named by its Riot ID.
  if (chosen != nullptr && chosen->is_string()) return chosen->get<std::string>();

  const auto* game_name = member(entry, "gameName");
  if (game_name == nullptr || !game_name->is_string()) return {};
  std::string name = game_name->get<std::string>();
  const auto* tag = member(entry, "tagLine");
  if (tag != nullptr && tag->is_string() && !tag->get_ref<const std::string&>().empty()) {
    name += "#";
    name += tag->get_ref<const std::string&>();
  }
  return name;
}

// The two team lists of a session answer, each with its team text.
std::optional<std::array<std::pair<const char*, const nlohmann::json*>, 2>> team_lists(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto* game_data = member(body, "gameData");
  if (game_data == nullptr || !game_data->is_object()) return std::nullopt;
  const auto* team_one = member(*game_data, "teamOne");
  const auto* team_two = member(*game_data, "teamTwo");
  if (team_one == nullptr || !team_one->is_array() || team_two == nullptr || !team_two->is_array()) {
    return std::nullopt;
  }
  // Teams are named by their list's position, not by anything in the entries.
  return std::array{std::pair{"ORDER", team_one}, std::pair{"CHAOS", team_two}};
}

std::string puuid_of(const nlohmann::json& entry) {
  const auto* puuid = member(entry, "puuid");
  return puuid != nullptr && puuid->is_string() ? puuid->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::vector<SessionSeat>> session_seats_from_json(const nlohmann::json& body) {
  const auto lists = team_lists(body);
  if (!lists) return std::nullopt;
  std::vector<SessionSeat> seats;
  for (const auto& [team, list] : *lists) {
    for (const auto& entry : *list) {
      if (!entry.is_object()) continue;
      SessionSeat seat{player_name(entry), puuid_of(entry), team};
      // An entry with neither a name nor a puuid can be neither shown nor looked up, so it is
      // dropped. One with only a puuid stays for the Riot ID look-up.
      if (seat.name.empty() && seat.puuid.empty()) continue;
      seats.push_back(std::move(seat));
    }
  }
  return seats;
}

std::optional<std::string> session_team_of(const nlohmann::json& body, std::string_view puuid) {
  if (puuid.empty()) return std::nullopt;
  const auto lists = team_lists(body);
  if (!lists) return std::nullopt;
  for (const auto& [team, list] : *lists) {
    for (const auto& entry : *list) {
      // Only object entries are compared, and the first match wins, ORDER before CHAOS. Because
      // this is a puuid lookup, entries whose puuid is missing never match.
      if (entry.is_object() && puuid_of(entry) == puuid) return std::string(team);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<SessionPlayer>> session_players_from_json(const nlohmann::json& body) {
  const auto lists = team_lists(body);
  if (!lists) return std::nullopt;
  std::vector<SessionPlayer> players;
  // Ten is the usual count; more entries only grow the vector.
  players.reserve(10);
  for (const auto& [team, list] : *lists) {
    for (const auto& entry : *list) {
      if (!entry.is_object()) continue;
      std::string name = player_name(entry);
      if (name.empty()) continue;
      players.push_back({std::move(name), team});
    }
  }
  // When every entry is nameless, as current clients send them, the result is nothing rather than
  // an empty list, just as for a missing team list.
  if (players.empty()) return std::nullopt;
  return players;
}

std::optional<std::uint64_t> session_game_id_from_json(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto* game_data = member(body, "gameData");
  if (game_data == nullptr || !game_data->is_object()) return std::nullopt;
  const auto* game_id = member(*game_data, "gameId");
  // A negative, fractional or quoted gameId fails this test and gives nothing.
  if (game_id == nullptr || !game_id->is_number_unsigned()) return std::nullopt;
  return game_id->get<std::uint64_t>();
}

}  // namespace fairwind
