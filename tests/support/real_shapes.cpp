/*
 * Builds the nlohmann::json payloads that tests serve to the program. player and event are private
 * builders for one entry of the player list and of the event list. The public event makers add the
 * key that belongs to each event, and real_all_game_data numbers them after a leading GameStart.
 * real_session builds a one-against-one session around the game id it is given.
 */
#include "support/real_shapes.hpp"

namespace fairwind::test {

namespace {

using nlohmann::json;

// The whole ID is "<game name>#<tag>" and fills both riotId and summonerName. rawChampionName is a
// fixed key prefix followed by the champion.
json player(const char* game_name, const char* tag, const char* champion, const char* team) {
  const std::string riot_id = std::string(game_name) + "#" + tag;
  return {{"championName", champion},
          {"isBot", false},
          {"isDead", false},
          {"items", json::array()},
          {"level", 1},
          {"position", ""},
          {"rawChampionName", std::string("game_character_displayname_") + champion},
          {"respawnTimer", 0.0},
          {"riotId", riot_id},
          {"riotIdGameName", game_name},
          {"riotIdTagLine", tag},
          {"runes", {{"keystone", {{"id", 8112}}}}},
          {"scores", {{"assists", 0}, {"creepScore", 0}, {"deaths", 0}, {"kills", 0}, {"wardScore", 0.0}}},
          {"skinID", 0},
          {"summonerName", riot_id},
          {"summonerSpells", json::object()},
          {"team", team}};
}

// EventID 0 is a placeholder that real_all_game_data overwrites. The killer is written exactly as
// the caller passes it.
json event(const char* name, double time, const char* killer) {
  return {
      {"Assisters", json::array()}, {"EventID", 0}, {"EventName", name}, {"EventTime", time}, {"KillerName", killer}};
}

}  // namespace

json real_all_game_data(double game_time, const json& events) {
  // GameStart always comes first, with id 0.
  json list = json::array({{{"EventID", 0}, {"EventName", "GameStart"}, {"EventTime", 0.0563}}});
  for (const auto& e : events) {
    list.push_back(e);
    // Each appended event gets its position as its id, whatever id it carried before. Example: two
    // events passed in become ids 1 and 2.
    list.back()["EventID"] = list.size() - 1;
  }
  // The active player's ID matches kLocalRiotId and the first allPlayers entry, which puts the
  // local player on ORDER.
  return {{"activePlayer",
           {{"abilities", json::object()},
            {"championStats", {{"armor", 30.0}}},
            {"currentGold", 500.0},
            {"fullRunes", json::object()},
            {"level", 1},
            {"riotId", kLocalRiotId},
            {"riotIdGameName", "Smolder Fan"},
            {"riotIdTagLine", "EUW"},
            {"summonerName", kLocalRiotId},
            {"teamRelativeColors", true}}},
          {"allPlayers", json::array({player("Smolder Fan", "EUW", "Smolder", "ORDER"),
                                      player("Rival Main", "NA1", "Zed", "CHAOS")})},
          {"events", {{"Events", list}}},
          {"gameData",
           {{"gameMode", "CLASSIC"},
            {"gameTime", game_time},
            {"mapName", "Map11"},
            {"mapNumber", 11},
            {"mapTerrain", "Default"}}}};
}

json turret_killed(const char* killer, double time, const char* turret) {
  auto e = event("TurretKilled", time, killer);
  // The turret's id goes under a key named after the event itself.
  e["TurretKilled"] = turret;
  return e;
}

json inhib_killed(const char* killer, double time, const char* inhibitor) {
  auto e = event("InhibKilled", time, killer);
  // Like turrets, the inhibitor's id is stored under the event's own name.
  e["InhibKilled"] = inhibitor;
  return e;
}

json dragon_kill(const char* killer, const char* type, double time) {
  auto e = event("DragonKill", time, killer);
  e["DragonType"] = type;
  // Stored as the text "False", not as a JSON boolean.
  e["Stolen"] = "False";
  return e;
}

// Adds no key beyond the base event.
json horde_kill(const char* killer, double time) { return event("HordeKill", time, killer); }

json champion_kill(const char* killer, const char* victim, double time) {
  auto e = event("ChampionKill", time, killer);
  // The victim is named exactly as the caller passes it.
  e["VictimName"] = victim;
  return e;
}

json real_session(std::uint64_t game_id) {
  // Only summoner id 1 is team owner. Its summonerId doubles as teamParticipantId, and both name
  // fields stay empty.
  const auto member = [](std::uint64_t summoner_id, const char* puuid, int champion) {
    return json{{"championId", champion},
                {"lastSelectedSkinIndex", 0},
                {"profileIconId", 29},
                {"puuid", puuid},
                {"selectedPosition", "NONE"},
                {"selectedRole", ""},
                {"summonerId", summoner_id},
                {"summonerInternalName", ""},
                {"summonerName", ""},
                {"teamOwner", summoner_id == 1},
                {"teamParticipantId", summoner_id}};
  };
  // A custom game with queue id -1, whose team one holds summoner 1 and team two holds summoner 2;
  // `game_id` passes through unchanged.
  return {{"gameClient", {{"running", true}, {"serverIp", "127.0.0.1"}, {"serverPort", 7101}, {"visible", false}}},
          {"gameData",
           {{"gameId", game_id},
            {"gameName", ""},
            {"isCustomGame", true},
            {"password", ""},
            {"queue", {{"gameMode", "CLASSIC"}, {"id", -1}, {"type", ""}}},
            {"teamOne", json::array({member(1, "p-1", 901)})},
            {"teamTwo", json::array({member(2, "p-2", 238)})}}},
          {"map", {{"id", 11}}},
          {"phase", "InProgress"}};
}

}  // namespace fairwind::test
