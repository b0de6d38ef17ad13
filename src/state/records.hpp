// The plain records and enumerations held by the shared application state.
// Each owns its texts and lists and is copied whole in and out of the state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/secret.hpp"

namespace fairwind {

// The League client's game-flow phases, in the client's order. None stands for
// "no known phase".
enum class GameflowPhase : std::uint8_t {
  None,
  Lobby,
  Matchmaking,
  ReadyCheck,
  ChampSelect,
  GameStart,
  InProgress,
  WaitingForStats,
  PreEndOfGame,
  EndOfGame,
  Reconnect,
};

// One-versus-one win conditions.
enum class WinCondition : std::uint8_t { Kill, CreepScore100, TowerDestroyed };

// What one League client lockfile says. The password only ever builds the
// Authorization value of the client's local interface.
struct LcuCredentials {
  Secret password;
  std::uint32_t pid = 0;
  std::uint16_t port = 0;

  bool operator==(const LcuCredentials&) const = default;
};

// A bracket match or one-versus-one match set by a page.
struct ActiveMatch {
  std::string match_id;
  std::string tournament_id;
  Secret auth_token;
  std::string backend_url;  // as received; users trim trailing '/' themselves
  std::uint32_t best_of = 1;

  bool operator==(const ActiveMatch&) const = default;
};

// A scrim set by a page.
struct ActiveScrim {
  std::string scrim_id;
  Secret auth_token;
  std::string backend_url;

  bool operator==(const ActiveScrim&) const = default;
};

// One entry of the overlay player cache.
struct OverlayPlayer {
  std::string riot_id;  // exactly as the source gave it; the Discord look-up key
  std::string name;     // Discord name when found, else riot_id
  std::string team;     // "ORDER" or "CHAOS"
  std::uint32_t team_index = 0;

  bool operator==(const OverlayPlayer&) const = default;
};

struct Kda {
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t assists = 0;

  bool operator==(const Kda&) const = default;
};

// One player of a game.
struct PlayerStats {
  std::string summoner_name;
  std::string champion_name;
  std::string team;  // "team100"/"team200" after a game, "ORDER"/"CHAOS" live
  Kda kda;
  std::optional<std::uint32_t> creep_score;
  std::optional<std::uint32_t> champion_level;
  std::optional<double> current_gold;

  bool operator==(const PlayerStats&) const = default;
};

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// One finished game as the local player saw it. Never changed once built.
struct MatchResult {
  std::uint64_t game_id = 0;
  bool win = false;
  Kda kda;
  std::string game_mode;
  double game_duration = 0.0;
  std::string champion_name;
  UtcTime timestamp{};
  std::vector<PlayerStats> players;

  bool operator==(const MatchResult&) const = default;
};

}  // namespace fairwind
