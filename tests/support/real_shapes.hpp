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

// The back end's Discord look-up answer for the two: a name for the local
// player, none for the rival.
inline constexpr const char* kLookupAnswer =
    R"([{"riotId":"Smolder Fan#EUW","discordName":"smolder"},{"riotId":"Rival Main#NA1","discordName":null}])";
// "overlay:players" as the overlay gets it for the two, before and after the
// look-up: the rival's side first, both in the middle slot.
inline constexpr const char* kRiotIdsShown =
    R"(overlay:players {"players":[{"name":"Rival Main#NA1","team":"CHAOS","teamIndex":2},)"
    R"({"name":"Smolder Fan#EUW","team":"ORDER","teamIndex":2}],"visible":true})";
inline constexpr const char* kNamesShown =
    R"(overlay:players {"players":[{"name":"Rival Main#NA1","team":"CHAOS","teamIndex":2},)"
    R"({"name":"smolder","team":"ORDER","teamIndex":2}],"visible":true})";

// "/liveclientdata/allgamedata" at this game time, its event list holding
// GameStart and then `events`.
nlohmann::json real_all_game_data(double game_time, const nlohmann::json& events = nlohmann::json::array());

// Events as the game writes them.
// A structure's id names its owner: T2 is CHAOS's, T1 ORDER's.
nlohmann::json turret_killed(const char* killer, double time, const char* turret = "Turret_T2_L_03_A");
nlohmann::json inhib_killed(const char* killer, double time, const char* inhibitor = "Barracks_T2_L1");
nlohmann::json dragon_kill(const char* killer, const char* type, double time);
nlohmann::json horde_kill(const char* killer, double time);
nlohmann::json champion_kill(const char* killer, const char* victim, double time);

// "/lol-gameflow/v1/session" of a current client during a game: players
// with empty summonerName and summonerInternalName.
nlohmann::json real_session(std::uint64_t game_id);

}  // namespace fairwind::test
