// The game's live data ("/liveclientdata/allgamedata" on port 2999), read
// into the part the program uses. The reader is strict about the members it
// keeps and skips every other one: a kept member of the wrong type spoils the
// whole answer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fairwind {

struct LcuConnector;
struct JsonNode;

struct ActivePlayer {
  std::string summoner_name;
  std::optional<double> current_gold;
  std::optional<std::uint32_t> level;

  bool operator==(const ActivePlayer&) const = default;
};

struct LivePlayerScores {
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t assists = 0;
  std::optional<std::uint32_t> creep_score;

  bool operator==(const LivePlayerScores&) const = default;
};

struct LivePlayer {
  std::string summoner_name;
  std::string champion_name;
  std::string team;  // any text; "ORDER" and "CHAOS" are the ones used
  LivePlayerScores scores;
  // The game name of the player's Riot ID, which the game's events name the
  // player by (summonerName holds the whole "name#tag"). Taken from an
  // object form only, and only when it is a string.
  std::optional<std::string> riot_id_game_name;

  bool operator==(const LivePlayer&) const = default;
};

struct LiveGameStats {
  std::string game_mode;
  double game_time = 0.0;

  bool operator==(const LiveGameStats&) const = default;
};

// One entry of the game's event log as the turn reads it: a member that is
// missing or no string reads as the empty text (the dragon's type as absent).
struct LiveEvent {
  std::string name;                        // "EventName"
  std::string killer;                      // "KillerName"
  std::optional<std::string> dragon_type;  // "DragonType"
  // The destroyed structure's id ("TurretKilled" of a turret's event,
  // "InhibKilled" of an inhibitor's), which names its owner.
  std::optional<std::string> structure;

  bool operator==(const LiveEvent&) const = default;
};

// The game's event log ("events" of the live data), read once into what the
// turn's steps use.
struct LiveEventLog {
  // The entries of its "Events" list, in order (an entry that is no object
  // reads as all empty); absent when the log is no object with such a list.
  std::optional<std::vector<LiveEvent>> entries;

  bool operator==(const LiveEventLog&) const = default;
};

struct LiveGameData {
  std::optional<ActivePlayer> active_player;
  std::vector<LivePlayer> all_players;
  LiveGameStats game_data;
  std::optional<LiveEventLog> events;
  // The game answered an error object for activePlayer, as it does to a
  // spectator: nobody plays on this machine.
  bool active_player_error = false;

  bool operator==(const LiveGameData&) const = default;
};

// Reads an answer already parsed by read_json_strict. Each record is an
// object (other members skipped, a repeated member counted with its last
// value) or an array of exactly its members in order. The error says where
// the read failed; nobody shows it to the user. The game stands an error
// object ({"error": "..."}) in for what it cannot tell: a player entry that
// is one or holds one (the Practice Tool's target dummy) is left out, an
// activePlayer that is one (a spectator's) reads as absent.
[[nodiscard]] std::expected<LiveGameData, std::string> live_game_data_from_json(const JsonNode& body);

// Reads the game's event log; a repeated member counts with its last value.
[[nodiscard]] LiveEventLog read_live_event_log(const JsonNode& events);

// Fetches and reads the live data through the connector's live client. Needs
// no credentials. Nothing on any failure; the reasons go to debug records.
std::optional<LiveGameData> get_live_game_data(const LcuConnector& connector);

}  // namespace fairwind
