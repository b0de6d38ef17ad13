/*
 * Wraps a ScriptedHttpsServer that can be destroyed and rebuilt on the same port, to act out a
 * game process that stops and then listens again. The last answer set is kept so that a rebuilt
 * server answers like the old one. Requests of destroyed servers are kept too, so the record spans
 * every server.
 */
#include "support/fake_live_data.hpp"

namespace fairwind::test {

ScriptedAnswer loading_screen_answer() {
  return ScriptedAnswer::json(R"({"errorCode":"RESOURCE_NOT_FOUND","httpStatus":404,"implementationDetails":{},)"
                              R"("message":"Invalid URI format"})",
                              404);
}

FakeLiveData::FakeLiveData(std::uint16_t port)
    : server_(std::make_unique<ScriptedHttpsServer>(std::nullopt, shared_test_certificate(), port)) {
  // With port 0 the server picks a port, which is saved so that listen() binds the same one after
  // refuse().
  port_ = server_->port();
}

std::vector<RecordedRequest> FakeLiveData::requests() const {
  // Archived requests come first, so the result follows the order in which the servers ran.
  auto all = archived_;
  if (server_) {
    auto current = server_->requests();
    all.insert(all.end(), current.begin(), current.end());
  }
  return all;
}

void FakeLiveData::set_answer(ScriptedAnswer answer) {
  // Stored even while no server runs, so the answer takes effect at the next listen().
  answer_ = answer;
  if (server_) server_->answer("GET", kAllGameDataPath, std::move(answer));
}

void FakeLiveData::refuse() {
  if (!server_) return;
  auto requests = server_->requests();
  archived_.insert(archived_.end(), requests.begin(), requests.end());
  // Destroying the server closes the port; its requests were copied just before.
  server_.reset();
}

void FakeLiveData::listen() {
  if (server_) return;
  server_ = std::make_unique<ScriptedHttpsServer>(std::nullopt, shared_test_certificate(), port_);
  if (answer_) server_->answer("GET", kAllGameDataPath, *answer_);
}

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
