// Whole timelines through the watcher loop: a real fake client process found
// through /proc, its local interface, the game's live data, the back end and
// the headless shell, one turn at a time with the pauses recorded.
#include <gtest/gtest.h>

#include "results/outbox_sender.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lcu/phase.hpp"
#include "lcu_e2e/loop_peers.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_league_client.hpp"
#include "support/fake_live_data.hpp"
#include "support/log_capture.hpp"
#include "watcher/time_fakes.hpp"
#include "watcher/watcher.hpp"

namespace fairwind {
namespace {

using namespace std::chrono;
using nlohmann::json;
using test::ScriptedAnswer;

// In every timeline below, a turn that ends with the client InProgress expects the kInGame pause
// after it, and every other turn expects kIdle.
constexpr milliseconds kIdle = seconds(5);
constexpr milliseconds kInGame = seconds(1);
// Harness answers this path with 404 by default, so end-of-game turns find no block until a
// timeline scripts one with eog_block.
constexpr const char* kEogPath = "/lol-end-of-game/v1/eog-stats-block";

// The block as the client sends it: counts in "stats", the name in the Riot
// ID, and much the reader skips.
std::string eog_block(std::uint64_t game_id, bool local_side_won) {
  // Parses one fixed block, then overwrites gameId and both isWinningTeam flags, so team 100, the
  // player's team, wins exactly when local_side_won; eog_block(424242, false) leaves teams[0]
  // losing and teams[1] winning, which is why that timeline's match_data->win is false.
  json block = json::parse(R"({
    "gameId": 0, "gameLength": 1834, "gameMode": "CLASSIC", "gameType": "CUSTOM_GAME",
    "localPlayer": {"summonerName": "", "riotIdGameName": "Me", "riotIdTagLine": "EUW"},
    "teams": [
      {"teamId": 100, "isWinningTeam": true, "isPlayerTeam": true, "stats": {"CHAMPIONS_KILLED": 20},
       "players": [
         {"summonerName": "", "riotIdGameName": "Me", "riotIdTagLine": "EUW", "championName": "Ahri",
          "puuid": "p-1", "items": [3020, 6655], "stats": {"CHAMPIONS_KILLED": 3, "NUM_DEATHS": 1, "ASSISTS": 7,
          "GOLD_EARNED": 11850}}]},
      {"teamId": 200, "isWinningTeam": false, "players": [
         {"summonerName": "", "riotIdGameName": "Rival", "riotIdTagLine": "NA1", "championName": "Zed",
          "stats": {"CHAMPIONS_KILLED": 1, "NUM_DEATHS": 3, "ASSISTS": 0}}]}
    ]})");
  // The index writes rely on the literal listing team 100 first and team 200 second.
  block["gameId"] = game_id;
  block["teams"][0]["isWinningTeam"] = local_side_won;
  block["teams"][1]["isWinningTeam"] = !local_side_won;
  return block.dump();
}

// The payload expected on lcu:status; summoner nullopt becomes JSON null, so status(true, "None",
// std::nullopt, false) is
// {"connected":true,"phase":"None","summonerName":null,"hasMatchData":false}.
json status(bool connected, std::string_view phase, std::optional<std::string> summoner, bool pending) {
  return {{"connected", connected},
          {"phase", phase},
          {"summonerName", summoner ? json(*summoner) : json(nullptr)},
          {"hasMatchData", pending}};
}

// A copy of the sample live data in which only gameData.gameTime differs.
json live_data_at(double game_time) {
  auto data = test::sample_all_game_data();
  data["gameData"]["gameTime"] = game_time;
  return data;
}

// The loop's peers, plus recorders in place of the later steps, so timelines check the order in
// which those steps are called rather than their effects; a timeline's setup runs between
// construction and start().
struct Harness : test::LoopPeers {
  Harness() {
    // The timelines expect summonerName "Me#EUW" from this answer, joined from gameName and
    // tagLine; displayName is left empty.
    client.answer("GET", "/lol-summoner/v1/current-summoner",
                  ScriptedAnswer::json(R"({"displayName":"","gameName":"Me","tagLine":"EUW","puuid":"p-1"})"));
    client.answer("GET", kEogPath, ScriptedAnswer::json(R"({"message":"no block"})", 404));
    // Every back-end path answers 200 unless a timeline scripts it otherwise, as
    // BackEndFailureKeepsTheResultPending does with 500.
    backend.set_default_reply({200, "", "application/json", {}});
  }

  // Must run after the setup action and only once, since the deps that the loop takes are moved
  // into it.
  void start() {
    WatcherDeps deps = peer_deps();
    deps.clock = clock;
    // Each call records the step's name with the count of shell events at that moment, results:
    // events included; "enter_in_progress@5" means five events came before the call.
    auto record = [this](std::string name) { steps.push_back(name + "@" + std::to_string(shell.events().size())); };
    deps.steps.clear_player_cache = [record](const WatcherEnv&) { record("clear_player_cache"); };
    deps.steps.update_overlay_window = [record](const WatcherEnv&, const std::vector<OverlayPlayer>& players,
                                                OverlayVisibility visibility) {
      // A show is recorded when visibility is Shown or players are given at all; only an empty
      // list with another visibility counts as a hide.
      record(visibility == OverlayVisibility::Shown || !players.empty() ? "show_overlay" : "hide_overlay");
    };
    deps.steps.enter_in_progress = [record](const WatcherEnv&, const LcuConnector&) { record("enter_in_progress"); };
    deps.steps.poll_loading_screen = [record](const WatcherEnv&, const LcuConnector&,
                                              const std::optional<LiveGameData>& d) {
      // The "(none)" suffix marks a call made without live data.
      record(d ? "poll_loading_screen" : "poll_loading_screen(none)");
    };
    deps.steps.poll_live_game = [record](const WatcherEnv&, const std::optional<LiveGameData>& d) {
      record(d ? "poll_live_game" : "poll_live_game(none)");
    };
    // Built before the next line, because it reads deps.outbox and deps.backend, which the move
    // leaves unusable; the sender and the loop then share the same outbox, clock and back end.
    sender = std::make_unique<OutboxSender>(
        OutboxSenderDeps{shell, state, deps.outbox, clock, deps.backend, [] { return 0.5; }});
    loop = std::make_unique<WatcherLoop>(shell, state, std::move(deps));
  }
  std::unique_ptr<OutboxSender> sender;

  // The fixed instant is the timestamp expected in kBracketBody and in the lcu:match-result
  // payload.
  std::shared_ptr<test::FixedClock> clock = std::make_shared<test::FixedClock>(
      sys_days{year{2025} / 3 / 1} + hours{18} + minutes{4} + seconds{5} + milliseconds{5});
  std::vector<std::string> steps;  // later-step calls, "name@<events emitted before it>"
};

using Action = std::function<void(Harness&)>;

// A turn is checked by event names in order, and by payload only where one is given; nullopt
// checks the name alone.
struct Turn {
  Action before;                                                    // changes to the world before the turn
  std::vector<std::pair<std::string, std::optional<json>>> events;  // emitted during the turn
  milliseconds pause;
};

// setup runs before Harness::start, and check runs after the last turn.
struct Timeline {
  const char* name;
  Action setup;
  std::vector<Turn> turns;
  Action check;
};

Action phase(std::string name) {
  return [name](Harness& h) { h.client.set_phase(name); };
}
// The phase is set before the launch, so the very first turn after it already reads that phase.
Action launch_in(std::string name) {
  return [name](Harness& h) {
    h.client.set_phase(name);
    h.client.launch();
  };
}
// Runs a, then b, on the same harness.
Action then(Action a, Action b) {
  return [a, b](Harness& h) {
    a(h);
    b(h);
  };
}
Action nothing() {
  return [](Harness&) {};
}

// A best-of-three bracket match with one won game on record, so one more win makes seriesScore
// [2,0] and completes the series; the base URL's trailing slash does not show in the posted path.
void set_bracket_bo3_with_one_win(Harness& h) {
  h.state->write([&](AppState& s) {
    s.active_match = ActiveMatch{"m-7", "t-1", Secret("bearer-7"), h.backend.base_url() + "/", 3};
    MatchResult earlier;
    earlier.game_id = 1;
    earlier.win = true;
    s.series_results = {earlier};
  });
}

// The exact body expected: champion, KDA and gameDuration 1834 come from eog_block's local player
// and gameLength, and the timestamp comes from the harness clock.
constexpr const char* kBracketBody =
    R"({"client":"desktop","gameData":{"championName":"Ahri","gameDuration":1834.0,"gameId":424242,)"
    R"("gameMode":"CLASSIC","timestamp":"2025-03-01T18:04:05.005+00:00"},"kda":{"assists":7,"deaths":1,"kills":3},)"
    R"("result":"WIN","source":"LCU","summonerName":"Me#EUW"})";

// A function-local static, so the instantiation below can take both the range size and the test
// names from the same list.
const std::vector<Timeline>& timelines() {
  static const std::vector<Timeline> all = {
      {"ClientComesThenCloses",
       nothing(),
       {
           {nothing(), {}, kIdle},
           {launch_in("Lobby"),
            {{"lcu:connected", json(nullptr)},
             {"lcu:status", status(true, "None", std::nullopt, false)},
             {"lcu:phase-changed", json("Lobby")},
             {"lcu:status", status(true, "Lobby", "Me#EUW", false)}},
            kIdle},
           {nothing(), {{"lcu:status", status(true, "Lobby", "Me#EUW", false)}}, kIdle},
           {[](Harness& h) { h.client.end_process(); },
            {{"lcu:status", status(false, "None", "Me#EUW", false)}},
            kIdle},
           {nothing(), {}, kIdle},
       },
       [](Harness& h) {
         // Closing the client clears the credentials and resets the phase to None but keeps the
         // summoner name, as the last status event also shows.
         h.state->read([](const AppState& s) {
           EXPECT_FALSE(s.lcu_credentials);
           EXPECT_EQ(s.phase, GameflowPhase::None);
           EXPECT_EQ(s.summoner_name, "Me#EUW");
         });
       }},

      {"ClientRestartsBetweenTurns",
       nothing(),
       {
           {launch_in("Lobby"),
            {{"lcu:connected", std::nullopt},
             {"lcu:status", std::nullopt},
             {"lcu:phase-changed", json("Lobby")},
             {"lcu:status", std::nullopt}},
            kIdle},
           {[](Harness& h) {
              // Before the restart, the state holds the first process's pid.
              h.state->write([&](AppState& s) { EXPECT_EQ(s.lcu_credentials->pid, h.client.pid()); });
              // The same client is ended and relaunched within one turn, so the turn emits only a
              // status and no lcu:connected.
              h.client.end_process();
              h.client.launch();
            },
            {{"lcu:status", status(true, "Lobby", "Me#EUW", false)}},
            kIdle},
       },
       [](Harness& h) {
         // The loop's connector follows the new process.
         EXPECT_EQ(h.loop->connector().credentials->pid, h.client.pid());
         // The page keeps seeing the credentials of the first connection.
         h.state->read([&](const AppState& s) { EXPECT_NE(s.lcu_credentials->pid, h.client.pid()); });
       }},

      {"BracketBestOfThreeGame",
       set_bracket_bo3_with_one_win,
       {
           {launch_in("ChampSelect"),
            {{"lcu:connected", std::nullopt},
             {"lcu:status", std::nullopt},
             {"lcu:phase-changed", json("ChampSelect")},
             {"lcu:status", status(true, "ChampSelect", "Me#EUW", false)}},
            kIdle},
           {then(phase("InProgress"), [](Harness& h) { h.live.set_all_game_data(live_data_at(0.5)); }),
            {{"lcu:phase-changed", json("InProgress")}},
            kInGame},
           {[](Harness& h) { h.live.set_all_game_data(live_data_at(65.0)); }, {}, kInGame},
           // The block is not there yet in the first end-of-game turn.
           {phase("WaitingForStats"),
            {{"lcu:phase-changed", json("WaitingForStats")},
             {"lcu:status", status(true, "WaitingForStats", "Me#EUW", false)}},
            kIdle},
           {then(phase("PreEndOfGame"),
                 [](Harness& h) { h.client.answer("GET", kEogPath, ScriptedAnswer::json(eog_block(424242, true))); }),
            {{"lcu:phase-changed", json("PreEndOfGame")},
             {"lcu:match-result", std::nullopt},
             // Pending until the outbox's sender, after the turn, has it accepted.
             {"lcu:status", status(true, "PreEndOfGame", "Me#EUW", true)},
             {"lcu:result-submitted", json{{"gameId", 424242},
                                           {"matchId", "m-7"},
                                           {"seriesComplete", true},
                                           {"seriesScore", {2, 0}},
                                           {"success", true},
                                           {"win", true}}},
             {"lcu:series-complete", json{{"bestOf", 3}, {"losses", 0}, {"matchId", "m-7"}, {"wins", 2}}}},
            kIdle},
           {phase("EndOfGame"),
            {{"lcu:phase-changed", json("EndOfGame")}, {"lcu:status", status(true, "EndOfGame", "Me#EUW", false)}},
            kIdle},
       },
       [](Harness& h) {
         // The result post is the only request that reaches the back end in the whole timeline.
         const auto posts = h.backend.requests();
         ASSERT_EQ(posts.size(), 1u);
         EXPECT_EQ(posts[0].method, "POST");
         EXPECT_EQ(posts[0].path, "/api/brackets/matches/m-7/lcu-result");
         EXPECT_EQ(posts[0].header("Authorization"), "Bearer bearer-7");
         EXPECT_EQ(posts[0].body, kBracketBody);
         // Turn 1 emits four events and turn 2 one phase change, so every in-game step runs at 5;
         // turn 4's phase change is event six, so leaving the game is recorded at 6.
         EXPECT_EQ(h.steps, (std::vector<std::string>{"enter_in_progress@5", "poll_loading_screen@5",
                                                      "poll_live_game@5", "hide_overlay@5", "poll_live_game@5",
                                                      // Leaving the game clears and hides before the end-of-game step.
                                                      "clear_player_cache@6", "hide_overlay@6"}));
         // Counting the stated events, turns 1, 2 and 4 emit 4 + 1 + 2 of them and turn 5's phase
         // change is the eighth, so the match result sits at index 8.
         const auto result = h.shell.events().at(8);
         ASSERT_EQ(result.name, "lcu:match-result");
         // The payload renders the clock's instant with Z, while the posted body uses +00:00.
         EXPECT_EQ(result.payload.at("timestamp"), "2025-03-01T18:04:05.005Z");
         EXPECT_EQ(result.payload.at("kda"), (json{{"kills", 3}, {"deaths", 1}, {"assists", 7}}));
         EXPECT_EQ(result.payload.at("players").size(), 2u);
         h.state->read([](const AppState& s) {
           // A completed series clears the active match and the match data and records the game id
           // as a string.
           EXPECT_FALSE(s.active_match);
           EXPECT_FALSE(s.match_data);
           EXPECT_EQ(s.submitted_game_ids, std::vector<std::string>{"424242"});
           EXPECT_EQ(s.series_results.size(), 2u);
         });
       }},

      {"BackEndFailureKeepsTheResultPending",
       then(set_bracket_bo3_with_one_win,
            [](Harness& h) {
              h.backend.reply("/api/brackets/matches/m-7/lcu-result", {500, "", "text/plain", {}});
              // The losing block is scripted from the start, so it is found at the first
              // end-of-game turn, unlike in the Bo3 timeline.
              h.client.answer("GET", kEogPath, ScriptedAnswer::json(eog_block(424242, false)));
            }),
       {
           {launch_in("InProgress"),
            {{"lcu:connected", std::nullopt}, {"lcu:status", std::nullopt}, {"lcu:phase-changed", json("InProgress")}},
            kInGame},
           {phase("WaitingForStats"),
            {{"lcu:phase-changed", json("WaitingForStats")},
             {"lcu:match-result", std::nullopt},
             {"lcu:status", status(true, "WaitingForStats", "Me#EUW", true)},
             {"lcu:result-submitted",
              json{{"error", "Backend error 500 Internal Server Error: "}, {"success", false}}}},
            kIdle},
           {phase("PreEndOfGame"),
            {{"lcu:phase-changed", json("PreEndOfGame")}, {"lcu:status", status(true, "PreEndOfGame", "Me#EUW", true)}},
            kIdle},
           {phase("EndOfGame"),
            {{"lcu:phase-changed", json("EndOfGame")}, {"lcu:status", status(true, "EndOfGame", "Me#EUW", true)}},
            kIdle},
       },
       [](Harness& h) {
         // The failed post is the only request; the sender passes of the later turns send nothing
         // further.
         EXPECT_EQ(h.backend.requests().size(), 1u);
         h.state->read([](const AppState& s) {
           // The result stays pending: match data and the active match remain, and no game id
           // counts as submitted.
           ASSERT_TRUE(s.match_data);
           EXPECT_EQ(s.match_data->game_id, 424242u);
           EXPECT_FALSE(s.match_data->win);
           EXPECT_TRUE(s.active_match);
           EXPECT_TRUE(s.submitted_game_ids.empty());
           EXPECT_EQ(s.series_results.size(), 2u);
         });
       }},

      {"ScrimGame",
       [](Harness& h) {
         h.state->write([&](AppState& s) {
           s.active_scrim = ActiveScrim{"s-1", Secret("scrim-tok"), h.backend.base_url()};
         });
         // Game id 99, won by the local side, read at the first turn, since the client launches in
         // EndOfGame.
         h.client.answer("GET", kEogPath, ScriptedAnswer::json(eog_block(99, true)));
       },
       {
           {launch_in("EndOfGame"),
            {{"lcu:connected", std::nullopt},
             {"lcu:status", std::nullopt},
             {"lcu:phase-changed", json("EndOfGame")},
             {"lcu:match-result", std::nullopt},
             {"lcu:status", status(true, "EndOfGame", "Me#EUW", true)}},
            kIdle},
           {nothing(), {{"lcu:status", status(true, "EndOfGame", "Me#EUW", false)}}, kIdle},
       },
       [](Harness& h) {
         const auto posts = h.backend.requests();
         ASSERT_EQ(posts.size(), 1u);
         EXPECT_EQ(posts[0].path, "/api/scrims/s-1/game-result");
         EXPECT_EQ(posts[0].header("Authorization"), "Bearer scrim-tok");
         // The scrim body carries only the result, champion, duration, game id and KDA, without
         // the bracket body's nesting.
         EXPECT_EQ(posts[0].body, R"({"assists":7,"championName":"Ahri","deaths":1,"gameDuration":1834.0,"gameId":99,)"
                                  R"("kills":3,"result":"WIN"})");
         h.state->read([](const AppState& s) { EXPECT_EQ(s.submitted_game_ids, std::vector<std::string>{"99"}); });
       }},

      // A phase read that fails once mid-game drops to None and comes back:
      // both changes are announced and the game is entered again.
      {"PhaseReadFailsOnceDuringAGame",
       nothing(),
       {
           {then(launch_in("InProgress"), [](Harness& h) { h.live.set_all_game_data(live_data_at(80.0)); }),
            {{"lcu:connected", std::nullopt}, {"lcu:status", std::nullopt}, {"lcu:phase-changed", json("InProgress")}},
            kInGame},
           {[](Harness& h) {
              // From here every phase read fails with 500, until the next turn's
              // phase("InProgress") scripts a normal answer again.
              h.client.answer("GET", "/lol-gameflow/v1/gameflow-phase", ScriptedAnswer::json("{}", 500));
            },
            {{"lcu:phase-changed", json("None")}, {"lcu:status", status(true, "None", "Me#EUW", false)}},
            kIdle},
           {phase("InProgress"), {{"lcu:phase-changed", json("InProgress")}}, kInGame},
       },
       [](Harness& h) {
         // Turn 1's three events put the first entry at 3; the drop to None is event four, so the
         // clearing is recorded at 4; the status and the new InProgress change put the second
         // entry at 6.
         EXPECT_EQ(h.steps, (std::vector<std::string>{"enter_in_progress@3", "hide_overlay@3", "poll_live_game@3",
                                                      "clear_player_cache@4", "hide_overlay@4", "enter_in_progress@6",
                                                      "hide_overlay@6", "poll_live_game@6"}));
       }},
  };
  return all;
}

class WatcherTimeline : public ::testing::TestWithParam<std::size_t> {};

// Each instance runs one timeline, chosen by its index in timelines().
TEST_P(WatcherTimeline, EventsAndPausesTurnByTurn) {
  const Timeline& timeline = timelines().at(GetParam());
  Harness h;
  timeline.setup(h);
  h.start();
  std::vector<milliseconds> pauses;
  for (std::size_t i = 0; i < timeline.turns.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << timeline.name << ", turn " << i + 1);
    const Turn& turn = timeline.turns[i];
    turn.before(h);
    // The stated events, without the outbox's own.
    const auto stated = [&] {
      std::vector<EmittedEvent> out;
      for (auto& e : h.shell.events())
        if (!e.name.starts_with("results:")) out.push_back(e);
      return out;
    };
    // Counted after the before action, so only this turn's stated events are compared.
    const auto before = stated().size();
    h.loop->turn();
    // The sender's pass, as its own thread would make it after the turn.
    (void)h.sender->deliver_due();
    const auto events = stated();
    // On a count mismatch, the message lists the names this turn actually emitted.
    ASSERT_EQ(events.size() - before, turn.events.size()) << [&] {
      std::string names;
      for (auto k = before; k < events.size(); ++k) names += events[k].name + " ";
      return names;
    }();
    for (std::size_t k = 0; k < turn.events.size(); ++k) {
      EXPECT_EQ(events[before + k].name, turn.events[k].first);
      if (turn.events[k].second) {
        EXPECT_EQ(events[before + k].payload, *turn.events[k].second) << turn.events[k].first;
      }
    }
    // The whole list of pauses is compared after every turn, so a missing or extra sleep fails at
    // the turn that caused it.
    pauses.push_back(turn.pause);
    EXPECT_EQ(h.sleeper->pauses(), pauses);
  }
  timeline.check(h);
}

// gtest names each instance after Timeline::name, so those names must stay unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Timelines, WatcherTimeline, ::testing::Range<std::size_t>(0, timelines().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(timelines().at(info.param).name);
                         });

// Only records under kWatcherTarget are kept: the start line appears once across two turns, and
// each phase change is logged as old -> new, the first one from None.
TEST(WatcherLog, StartsOnceAndLogsPhaseChanges) {
  Harness h;
  h.start();
  h.client.set_phase("ChampSelect");
  h.client.launch();
  h.loop->turn();
  h.client.set_phase("InProgress");
  h.loop->turn();
  std::vector<std::string> lines;
  for (const auto& r : h.log.records())
    if (r.target == kWatcherTarget) lines.push_back(r.message);
  EXPECT_EQ(lines, (std::vector<std::string>{"LCU watcher started", "gameflow phase: None -> ChampSelect",
                                             "gameflow phase: ChampSelect -> InProgress"}));
}

}  // namespace
}  // namespace fairwind
