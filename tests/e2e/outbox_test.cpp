// Results that are never lost and never sent twice, played through with the
// real program: a back end that is down and comes back, a program killed
// (SIGKILL) mid-game, on the end-of-game screen and while a send is in
// flight, and restarted. The page sets its match on every load, as the web
// app does. The assertion of every scenario is what the back end accepted
// per game: exactly one result, or one win report.
#include "e2e/e2e_fixture.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;
namespace ev = game_event;

constexpr const char* kResultPath = "/api/brackets/matches/m-box/lcu-result";
constexpr const char* kWinPath = "/api/brackets/matches/m-box/win-condition";
const test::BackendReply kDown{503, "maintenance", "text/plain", {}};
const test::BackendReply kUp{200, "", "application/json", {}};

GameStory bracket_game(std::uint64_t id, std::string label = "game") {
  GameStory game;
  game.game_id = id;
  game.clock = {0.0, 30.0, 60.0, 90.0};
  game.local_kills = {0, 1, 2, 3};
  game.after = {"EndOfGame", "EndOfGame"};
  game.label = std::move(label);
  return game;
}

// The page of every load: sets its match, and shows what waits in the outbox.
json page(const std::string& command, const std::string& secret, const std::string& backend_url) {
  return {{"preloader", {step::emit("preloader:ready")}},
          {"main",
           {step::call(command, match_request("m-box", secret, backend_url, 5), "set"), step::mark("ready"),
            step::call("get_result_outbox", nullptr, "outbox")}}};
}

// The story's last turn repeats until the test ends.
std::vector<ClientTurn> held_at_the_end(std::vector<ClientTurn> turns) {
  turns.back().hold = true;
  return turns;
}

class Outbox : public EndToEnd {
 protected:
  // Requests the back end received for one game since `from`.
  std::size_t received(const char* path, std::uint64_t game_id, std::size_t from = 0) {
    const auto all = requests(backend(), "POST", path);
    std::size_t count = 0;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].body.find("\"gameId\":" + std::to_string(game_id)) != std::string::npos) ++count;
    return count;
  }
  std::size_t posts(const char* path) { return requests(backend(), "POST", path).size(); }
  std::size_t marks(const std::string& mark) const {
    std::size_t count = 0;
    for (const auto& r : const_cast<Outbox*>(this)->platform().reports())
      if (r.window() == "main" && r.kind() == "mark" && r.body.value("mark", "") == mark) ++count;
    return count;
  }
  ::testing::AssertionResult page_loaded(std::size_t times) {
    if (platform().wait_until([&](const auto&) { return marks("ready") >= times; }, 60s))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the main page was not loaded " << times << " times";
  }
  // A few more turns of the watcher and passes of the sender: nothing else
  // may arrive.
  void settle() {
    const auto before = platform().events("main", "lcu:status").size();
    platform().wait_event("main", "lcu:status", before + 2, 30s);
  }
};

TEST_F(Outbox, BackEndDownAtTheEndOfAGameGetsTheResultOnceItIsBack) {
  client(held_at_the_end(story_of({}, {bracket_game(8101)})));
  backend().reply(kResultPath, kDown);
  platform(page("set_active_match", token("down"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kResultPath) >= 1; }, 60s));
  // Down for a while: the retries keep failing, nothing is lost.
  ASSERT_TRUE(platform().wait_event("main", "results:outbox-changed", 1, 30s));
  const std::size_t failed = posts(kResultPath);
  backend().reply(kResultPath, kUp);
  ASSERT_TRUE(platform().wait_event("main", "lcu:result-submitted", 2, 60s)) << platform().transcript();
  settle();
  EXPECT_EQ(received(kResultPath, 8101, failed), 1u);
  const auto told = platform().events("main", "lcu:result-submitted");
  EXPECT_EQ(told.front().payload()["success"], false);
  EXPECT_EQ(told.back().payload()["success"], true);
  EXPECT_EQ(platform().events("main", "results:outbox-changed").back().text(), "[]");
}

TEST_F(Outbox, TwoGamesEndingWhileTheBackEndIsDownAreBothSentOnce) {
  client(held_at_the_end(story_of({}, {bracket_game(8201, "first"), bracket_game(8202, "second")})));
  backend().reply(kResultPath, kDown);
  platform(page("set_active_match", token("two"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  // The second game waits behind the first one's retries.
  ASSERT_TRUE(test::eventually(
      [&] { return program_output().find("bracket-result of game 8202 for m-box queued") != std::string::npos; }, 90s));
  const std::size_t failed = posts(kResultPath);
  backend().reply(kResultPath, kUp);
  ASSERT_TRUE(test::eventually(
      [&] { return received(kResultPath, 8201, failed) && received(kResultPath, 8202, failed); }, 60s));
  settle();
  EXPECT_EQ(received(kResultPath, 8201, failed), 1u);
  EXPECT_EQ(received(kResultPath, 8202, failed), 1u);
  // In the order the games ended.
  const auto sent = requests(backend(), "POST", kResultPath);
  EXPECT_NE(sent[failed].body.find("\"gameId\":8201"), std::string::npos);
}

// SIGKILL once the send failed; the client is back in the lobby when the
// program starts again: the result is read from the outbox and sent.
TEST_F(Outbox, ResultOfADownBackEndSurvivesARestartInTheLobby) {
  auto turns = story_of({}, {bracket_game(8301)});
  turns.push_back(idle_turn("Lobby", true, "lobby"));
  client(turns);
  backend().reply(kResultPath, kDown);
  platform(page("set_active_match", token("lobby"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kResultPath) >= 1; }, 60s));
  ASSERT_TRUE(client().wait_turn("lobby"));
  kill_program();
  const std::size_t failed = posts(kResultPath);
  backend().reply(kResultPath, kUp);
  start_program();
  ASSERT_TRUE(page_loaded(2));
  ASSERT_TRUE(test::eventually([&] { return received(kResultPath, 8301, failed) >= 1; }, 60s));
  settle();
  EXPECT_EQ(received(kResultPath, 8301, failed), 1u);
  EXPECT_NE(program_output().find("outbox read: 1 waiting"), std::string::npos);
}

// SIGKILL mid-game; the program starts again on the end-of-game screen and
// builds the result for the match that was active when the game started.
TEST_F(Outbox, KilledMidGameAndRestartedOnTheEndOfGameScreenSendsOnce) {
  client(held_at_the_end(story_of({}, {bracket_game(8401)})));
  platform(page("set_active_match", token("mid"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(client().wait_turn("game: InProgress 2"));
  kill_program();
  start_program();
  ASSERT_TRUE(page_loaded(2));
  ASSERT_TRUE(test::eventually([&] { return received(kResultPath, 8401) >= 1; }, 60s));
  settle();
  EXPECT_EQ(received(kResultPath, 8401), 1u);
  EXPECT_TRUE(
      requests(backend(), "POST", kResultPath)[0].header("Authorization").value_or("").starts_with("Bearer tok-mid-"));
}

// SIGKILL on the end-of-game screen after the result was accepted; the page
// loads again and sends the pending result by hand: nothing goes twice.
TEST_F(Outbox, AnAcceptedResultIsNotSentAgainAfterARestartOnTheEndOfGameScreen) {
  client(held_at_the_end(story_of({}, {bracket_game(8501)})));
  const std::string secret = token("again");
  json scenario = page("set_active_match", secret, backend_url());
  scenario["main"].push_back(step::call(
      "submit_match_result",
      {{"req", {{"tournamentId", "t"}, {"matchId", "m-box"}, {"authToken", secret}, {"backendUrl", backend_url()}}}},
      "resend"));
  platform(scenario);
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return received(kResultPath, 8501) >= 1; }, 60s));
  ASSERT_TRUE(platform().wait_event("main", "lcu:result-submitted", 1, 30s));
  kill_program();
  start_program();
  ASSERT_TRUE(page_loaded(2));
  settle();
  settle();
  EXPECT_EQ(received(kResultPath, 8501), 1u);
  EXPECT_NE(program_output().find("game 8501 already processed"), std::string::npos);
}

// SIGKILL while the back end holds the request: the restarted program sends
// the entry again. The back end answered none of the first try.
TEST_F(Outbox, KilledWhileASendIsInFlightDeliversTheResultAfterTheRestart) {
  client(held_at_the_end(story_of({}, {bracket_game(8601)})));
  backend().reply(kResultPath, {200, "", "application/json", std::chrono::seconds(25)});
  platform(page("set_active_match", token("flight"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kResultPath) >= 1; }, 60s));
  kill_program();
  backend().reply(kResultPath, kUp);
  start_program();
  ASSERT_TRUE(page_loaded(2));
  ASSERT_TRUE(test::eventually([&] { return posts(kResultPath) >= 2; }, 60s));
  settle();
  // The first try never had its answer; the second is the one accepted.
  EXPECT_EQ(received(kResultPath, 8601, 1), 1u);
  EXPECT_EQ(platform().events("main", "lcu:result-submitted").back().payload()["success"], true);
}

GameStory duel(std::uint64_t id) {
  GameStory game;
  game.game_id = id;
  game.players = one_against_one("Ahri");
  game.clock = {0.0, 30.0, 61.5, 95.0, 130.0, 160.0};
  game.events = {ev::turret(60.0, "Me")};
  game.after = {"EndOfGame", "EndOfGame"};
  game.label = "duel";
  return game;
}

// SIGKILL after the win report was accepted, restarted before the game ends:
// the page sets the match again on load, and the game is not reported again.
TEST_F(Outbox, OneVersusOneKilledMidGameReportsTheWinOnce) {
  client(held_at_the_end(story_of({}, {duel(8701)})));
  platform(page("set_active_1v1_match", token("duel"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kWinPath) >= 1; }, 60s));
  ASSERT_TRUE(client().wait_turn("duel: InProgress 3"));
  kill_program();
  start_program();
  ASSERT_TRUE(page_loaded(2));
  ASSERT_TRUE(client().wait_turn("duel: EndOfGame"));
  settle();
  EXPECT_EQ(posts(kWinPath), 1u);
}

TEST_F(Outbox, OneVersusOneWinFoundWhileTheBackEndIsDownIsSentOnceItIsBack) {
  client(held_at_the_end(story_of({}, {duel(8801)})));
  backend().reply(kWinPath, kDown);
  platform(page("set_active_1v1_match", token("duel-down"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kWinPath) >= 1; }, 60s));
  ASSERT_TRUE(client().wait_turn("duel: EndOfGame"));
  const std::size_t failed = posts(kWinPath);
  backend().reply(kWinPath, kUp);
  ASSERT_TRUE(platform().wait_event("main", "lcu:result-submitted", 1, 60s)) << platform().transcript();
  settle();
  EXPECT_EQ(posts(kWinPath) - failed, 1u);
  EXPECT_EQ(platform().events("main", "lcu:1v1-win-detected").size(), 1u);
}

}  // namespace
}  // namespace fairwind::e2e
