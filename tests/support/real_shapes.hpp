// Payloads in the shapes the running client and game send, which differ from
// the ones first written down: players named by their whole Riot ID with its
// game name beside it, events that name killers by the game name alone,
// "TurretKilled"/"InhibKilled" event names, "Stolen" as text, and a
// game-flow session whose players have empty summoner names.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace fairwind::test {

// The local player "Smolder Fan#EUW" (ORDER) against "Rival Main#NA1"
// (CHAOS), with the members the program does not read.
inline constexpr const char* kLocalRiotId = "Smolder Fan#EUW";
inline constexpr const char* kRivalRiotId = "Rival Main#NA1";

// "/liveclientdata/allgamedata" at this game time, its event list holding
// GameStart and then `events`.
nlohmann::json real_all_game_data(double game_time, const nlohmann::json& events = nlohmann::json::array());

// Events as the game writes them.
nlohmann::json turret_killed(const char* killer, double time);
nlohmann::json inhib_killed(const char* killer, double time);
nlohmann::json dragon_kill(const char* killer, const char* type, double time);
nlohmann::json horde_kill(const char* killer, double time);
nlohmann::json champion_kill(const char* killer, const char* victim, double time);

// "/lol-gameflow/v1/session" of a current client during a game: players
// with empty summonerName and summonerInternalName.
nlohmann::json real_session(std::uint64_t game_id);

}  // namespace fairwind::test
