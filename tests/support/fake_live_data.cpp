#include "support/fake_live_data.hpp"

namespace fairwind::test {

nlohmann::json sample_all_game_data() {
  return nlohmann::json::parse(R"({
    "activePlayer": {"summonerName": "Player#EUW", "currentGold": 500.0, "level": 1,
                     "championStats": {"armor": 30.0}, "fullRunes": {}},
    "allPlayers": [
      {"summonerName": "Player#EUW", "riotId": "Player#EUW", "championName": "Ahri", "team": "ORDER",
       "level": 1, "isDead": false, "items": [],
       "scores": {"kills": 0, "deaths": 0, "assists": 0, "creepScore": 0, "wardScore": 0.0}},
      {"summonerName": "Rival#NA1", "riotId": "Rival#NA1", "championName": "Zed", "team": "CHAOS",
       "level": 1, "isDead": false, "items": [],
       "scores": {"kills": 0, "deaths": 0, "assists": 0, "creepScore": 0, "wardScore": 0.0}}
    ],
    "events": {"Events": [{"EventID": 0, "EventName": "GameStart", "EventTime": 0.03}]},
    "gameData": {"gameMode": "CLASSIC", "gameTime": 12.5, "mapName": "Map11", "mapNumber": 11}
  })");
}

}  // namespace fairwind::test
