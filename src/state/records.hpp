// The plain records and enumerations held by the shared application state.
// Each owns its texts and lists and is copied whole in and out of the state.
#pragma once

#include <chrono>
#include <cstddef>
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

namespace fairwind {

// What became of one game's one-versus-one win report. A game has one
// report at most: once one is queued, no later hit of the same game makes
// another, whatever the page sets or clears meanwhile.
struct OneVersusOneGame {
  std::uint64_t game_id = 0;
  enum class Report : std::uint8_t { None, Queued, Accepted } report = Report::None;

  bool operator==(const OneVersusOneGame&) const = default;
};

// The one-versus-one report of a game whose id could not be read: the live
// clock at its hit and when that was. A program restarted in the same game
// finds its clock where this one leads (the game time it reached since) and
// does not report the game again.
struct UnidentifiedGameReport {
  double game_time = 0.0;
  UtcTime at{};

  bool operator==(const UnidentifiedGameReport&) const = default;
};

// One message of the outbox as the page sees it listed.
struct OutboxItem {
  std::uint64_t game_id = 0;
  std::string kind;       // "bracket-result", "scrim-result", "win-condition"
  std::string target_id;  // the match id or the scrim id
  // "waiting-for-token", "queued", "retrying", "sending", "not-kept-on-disk",
  // "failed"
  std::string state;
  std::optional<UtcTime> next_try;
  std::string reason;  // why the last try failed, why it was set aside, or why it is not on disk
  UtcTime created{};

  bool operator==(const OutboxItem&) const = default;
};

// A bearer token the page handed over, with the count of the page's settings
// at that moment (a later setting of the same match is newer).
struct PageToken {
  Secret token;
  std::uint64_t setting = 0;

  bool operator==(const PageToken&) const = default;
};

// The match or scrim a game was played for, as it was when the game started
// (without tokens): a game's end read after a restart goes there.
struct GameTarget {
  std::uint64_t game_id = 0;
  std::optional<ActiveMatch> match;
  std::optional<ActiveScrim> scrim;

  bool operator==(const GameTarget&) const = default;
};

}  // namespace fairwind
