// Reading the game's live data, which the watcher does about once a second
// during a match: parsing the body and reading the kept records, with an
// event log that grows as the match goes on.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "json/strict_reader.hpp"
#include "lcu/live_data.hpp"

namespace {

std::string live_body(int events) {
  nlohmann::json players = nlohmann::json::array();
  for (int i = 0; i < 10; ++i) {
    players.push_back({{"summonerName", "Player" + std::to_string(i) + "#EUW"},
                       {"championName", "Champion"},
                       {"team", i < 5 ? "ORDER" : "CHAOS"},
                       {"items", nlohmann::json::array({{{"itemID", 1001}, {"slot", 0}}})},
                       {"scores", {{"kills", 3}, {"deaths", 1}, {"assists", 7}, {"creepScore", 150}}}});
  }
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < events; ++i) {
    list.push_back({{"EventID", i}, {"EventName", "ChampionKill"}, {"EventTime", i * 1.5}, {"KillerName", "A"}});
  }
  return nlohmann::json{{"activePlayer", {{"summonerName", "Player0#EUW"}, {"currentGold", 1234.5}, {"level", 11}}},
                        {"allPlayers", players},
                        {"events", {{"Events", list}}},
                        {"gameData", {{"gameMode", "CLASSIC"}, {"gameTime", 1200.0}}}}
      .dump();
}

void BM_ReadLiveGameData(benchmark::State& state) {
  const std::string body = live_body(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto data = fairwind::live_game_data_from_json(*fairwind::read_json_strict(body));
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadLiveGameData)->Arg(10)->Arg(200)->Arg(1000);

}  // namespace
