// Results that are never lost, played through with the real program: a back
// end that is down and comes back, a program killed (SIGKILL) mid-game, on the
// end-of-game screen and while a send is in flight, and restarted, a data
// folder on a full disk, and a result that waits while the page sets another
// match. The page sets its match on every load, as the web app does. The
// assertion of every scenario is what the back end accepted per game: exactly
// one result, or one win report.
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "e2e/e2e_fixture.hpp"
#include "e2e/private_machine.hpp"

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
  // Until the main page has received an event of this name whose payload
  // `matches`.
  ::testing::AssertionResult main_page_heard(std::string_view event, const std::function<bool(const json&)>& matches,
                                             std::chrono::milliseconds limit) {
    const bool heard = platform().wait_until(
        [&](const std::vector<PageReport>& reports) {
          return std::ranges::any_of(reports, [&](const PageReport& r) {
            return r.window() == "main" && r.kind() == "event" && r.event() == event && matches(r.payload());
          });
        },
        limit);
    if (heard) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the main page did not hear the " << event << " awaited\n"
                                         << platform().transcript();
  }
  // Kills the program while a result waits for a back end that is down,
  // brings the back end up and starts the program again: the result it reads
  // back is sent once.
  void restart_sends_the_waiting_result_once(std::uint64_t game_id) {
    kill_program();
    start_sends_the_waiting_result_once(game_id);
  }
  // The same once the program has ended.
  void start_sends_the_waiting_result_once(std::uint64_t game_id) {
    const std::size_t failed = posts(kResultPath);
    backend().reply(kResultPath, kUp);
    start_program();
    ASSERT_TRUE(page_loaded(2));
    ASSERT_TRUE(test::eventually([&] { return received(kResultPath, game_id, failed) >= 1; }, 60s));
    settle();
    EXPECT_EQ(received(kResultPath, game_id, failed), 1u);
    EXPECT_NE(program_output().find("outbox read: 1 waiting"), std::string::npos);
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

// The page hears of every change of the outbox: a result added and accepted
// at once is listed, then gone.
TEST_F(Outbox, ThePageHearsOfAResultAddedAndSentAtOnce) {
  client(held_at_the_end(story_of({}, {bracket_game(8151)})));
  platform(page("set_active_match", token("heard"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(platform().wait_event("main", "lcu:result-submitted", 1, 60s)) << platform().transcript();
  ASSERT_TRUE(platform().wait_event("main", "results:outbox-changed", 2, 30s)) << platform().transcript();
  settle();
  const auto told = platform().events("main", "results:outbox-changed");
  ASSERT_EQ(told.size(), 2u);
  ASSERT_EQ(told[0].payload().size(), 1u);
  EXPECT_EQ(told[0].payload()[0].value("gameId", 0), 8151);
  EXPECT_EQ(told[1].text(), "[]");
  EXPECT_EQ(received(kResultPath, 8151), 1u);
}

// Sound form: a file at the top of the outbox's numbers (whatever it holds)
// left no number for later results, which were refused for good. The entries
// are numbered afresh from 1 and the game's result is kept and sent.
TEST_F(Outbox, AnEntryAtTheTopOfTheNumbersBlocksNoLaterResult) {
  const auto results = home() / "data" / "gg.fairwind-cup.app" / "results";
  std::filesystem::create_directories(results);
  for (const auto& folder : {results.parent_path(), results})
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  std::ofstream(results / "9999999999999999.json") << "anything";
  client(held_at_the_end(story_of({}, {bracket_game(8161)})));
  platform(page("set_active_match", token("top"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return received(kResultPath, 8161) >= 1; }, 60s));
  settle();
  EXPECT_EQ(received(kResultPath, 8161), 1u);
  EXPECT_NE(program_output().find("bracket-result of game 8161 for m-box queued as entry 1"), std::string::npos);
  EXPECT_EQ(program_output().find("cannot be kept for sending"), std::string::npos);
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
  restart_sends_the_waiting_result_once(8301);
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

// Sound form: the same with a game whose session cannot be read, so its id
// is unknown: the restarted program knows the game again by its live clock
// (one second a turn here, as a game's) and does not report it again.
TEST_F(Outbox, OneVersusOneGameWithoutAnIdKilledMidGameReportsTheWinOnce) {
  GameStory game = duel(0);
  game.clock = {0.0, 59.0, 60.0, 61.0, 62.0, 63.0, 64.0, 65.0};
  auto turns = held_at_the_end(turns_of(game));
  for (auto& turn : turns) turn.session.reset();
  turns[4].hold = true;  // clock 62, two seconds after the win
  client(turns);
  platform(page("set_active_1v1_match", token("duel-no-id"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kWinPath) >= 1; }, 60s));
  ASSERT_TRUE(client().wait_turn(turns[4].label));
  kill_program();
  start_program();
  ASSERT_TRUE(page_loaded(2));
  settle();
  client().release();
  ASSERT_TRUE(client().wait_turn("duel: EndOfGame"));
  settle();
  EXPECT_EQ(posts(kWinPath), 1u);
  EXPECT_NE(program_output().find("1v1 win-condition reported to backend: match=m-box"), std::string::npos);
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

// Sound form: two bracket matches, the first one's result held back by a back
// end that answers 503 until the second match's game was accepted. The page
// hears each match's result with its own games only: the late one does not
// count the other match's game, nor end its series.
TEST_F(Outbox, ALateResultOfOneMatchCountsOnlyItsOwnGames) {
  constexpr const char* kFirstPath = "/api/brackets/matches/m-first/lcu-result";
  constexpr const char* kSecondPath = "/api/brackets/matches/m-second/lcu-result";
  auto turns = turns_of(bracket_game(9101, "first"));
  turns.push_back(idle_turn("Lobby", true, "between"));
  for (auto& turn : held_at_the_end(turns_of(bracket_game(9102, "second")))) turns.push_back(std::move(turn));
  client(turns);
  backend().reply(kFirstPath, kDown);
  platform(
      {{"preloader", {step::emit("preloader:ready")}},
       {"main",
        {step::call("set_active_match", match_request("m-first", token("first"), backend_url(), 3), "set-first"),
         step::mark("ready"), step::signal("second-match"),
         step::call("set_active_match", match_request("m-second", token("second"), backend_url(), 3), "set-second"),
         step::mark("second")}}});
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kFirstPath) >= 1; }, 60s));
  ASSERT_TRUE(client().wait_turn("between"));
  platform().signal("second-match");
  ASSERT_TRUE(wait_for_main_mark("second"));
  client().release();
  const auto of_match = [](std::string id) {
    return [id](const json& payload) { return payload.value("matchId", "") == id; };
  };
  ASSERT_TRUE(main_page_heard("lcu:result-submitted", of_match("m-second"), 90s));
  const std::size_t refused = posts(kFirstPath);
  backend().reply(kFirstPath, kUp);
  ASSERT_TRUE(main_page_heard("lcu:result-submitted", of_match("m-first"), 200s));
  settle();

  EXPECT_EQ(received(kSecondPath, 9102), 1u);
  EXPECT_EQ(received(kFirstPath, 9101, refused), 1u);
  std::vector<json> accepted;
  for (const auto& r : platform().events("main", "lcu:result-submitted"))
    if (r.payload().value("success", false)) accepted.push_back(r.payload());
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_EQ(accepted[0].at("matchId"), "m-second");
  EXPECT_EQ(accepted[0].at("gameId"), 9102);
  EXPECT_EQ(accepted[0].at("seriesScore"), json::array({1, 0}));
  EXPECT_EQ(accepted[1].at("matchId"), "m-first");
  EXPECT_EQ(accepted[1].at("gameId"), 9101);
  EXPECT_EQ(accepted[1].at("seriesScore"), json::array({1, 0}));
  EXPECT_EQ(accepted[1].at("seriesComplete"), false);
  EXPECT_TRUE(platform().events("main", "lcu:series-complete").empty());
}

// Sound form: a long outage outlived the page's token and the back end
// answers 401: the result waits for the page's next token for the match (it
// sets the match on every load) and goes with that one, once.
TEST_F(Outbox, AResultWhoseTokenIsRefusedGoesWithThePagesNextToken) {
  client(held_at_the_end(story_of({}, {bracket_game(9601)})));
  backend().reply(kResultPath, {401, "token expired", "text/plain", {}});
  const std::string fresh = token("fresh");
  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("set_active_match", match_request("m-box", token("stale"), backend_url(), 5), "set"),
              step::mark("ready"), step::signal("reload"),
              step::call("set_active_match", match_request("m-box", fresh, backend_url(), 5), "set-again"),
              step::mark("again")}}});
  start_program();
  ASSERT_TRUE(page_loaded(1));
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kResultPath) >= 1; }, 60s));
  backend().reply(kResultPath, kUp);
  // Longer than the first retries: the refused token is not tried again, and
  // the result is not set aside.
  ASSERT_TRUE(main_page_heard(
      "results:outbox-changed",
      [](const json& outbox) { return outbox.size() == 1 && outbox[0].value("state", "") == "waiting-for-token"; },
      30s));
  settle();
  settle();
  EXPECT_EQ(posts(kResultPath), 1u);
  EXPECT_TRUE(platform().events("main", "results:submission-failed").empty());

  platform().signal("reload");
  ASSERT_TRUE(wait_for_main_mark("again"));
  ASSERT_TRUE(main_page_heard(
      "lcu:result-submitted", [](const json& told) { return told.value("success", false); }, 60s));
  settle();
  const auto sent = requests(backend(), "POST", kResultPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("Authorization").value_or(""), "Bearer " + fresh);
  EXPECT_EQ(sent[1].body, sent[0].body);
}

// A small disk of the test's own as the program's data folder (its mount
// namespace is the test's), unmounted when the test ends.
class SmallDisk {
 public:
  explicit SmallDisk(std::filesystem::path at) : at_(std::move(at)) {
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

  // Writes a file until the disk has no room left.
  bool fill() {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 4096 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i)
      filler.flush();
    return !filler;
  }
  void make_room() { std::filesystem::remove(at_ / "filler"); }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// Sound form: with the data folder on a full disk at the end of a game, the
// result is sent from memory, the page sees it "not-kept-on-disk", its file
// is written once there is room again, and a restart then still delivers it.
TEST_F(Outbox, AResultAtTheEndOfAGameOnAFullDiskIsNotLost) {
  if (machine() != Machine::Private) GTEST_SKIP() << "needs the test's own mount namespace";
  SmallDisk disk(home() / "data");
  ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
  client(held_at_the_end(story_of({}, {bracket_game(9201)})));
  backend().reply(kResultPath, kDown);
  platform(page("set_active_match", token("full"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  ASSERT_TRUE(disk.fill());
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kResultPath) >= 1; }, 60s));
  ASSERT_TRUE(main_page_heard(
      "results:outbox-changed",
      [](const json& outbox) {
        return outbox.size() == 1 && outbox[0].value("state", "") == "not-kept-on-disk" &&
               outbox[0].value("gameId", 0) == 9201;
      },
      60s));
  const auto results = home() / "data" / "gg.fairwind-cup.app" / "results";
  EXPECT_FALSE(std::filesystem::exists(results / "0000000000000001.json"));
  // Sent again from memory with the same retries.
  ASSERT_TRUE(test::eventually([&] { return posts(kResultPath) >= 2; }, 60s));

  disk.make_room();
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(results / "0000000000000001.json"); }, 90s));
  restart_sends_the_waiting_result_once(9201);
}

// The results file of a data folder on a full disk: the game accepted from
// memory is written down as soon as the disk has room again, so a program
// ended (SIGTERM) and started again on the end-of-game screen does not send
// the game a second time.
TEST_F(Outbox, AGameAcceptedOnAFullDiskIsNotSentAgainAfterARestartOnceThereIsRoom) {
  if (machine() != Machine::Private) GTEST_SKIP() << "needs the test's own mount namespace";
  SmallDisk disk(home() / "data");
  ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
  client(held_at_the_end(story_of({}, {bracket_game(9401)})));
  platform(page("set_active_match", token("room"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  ASSERT_TRUE(disk.fill());
  client().launch();
  ASSERT_TRUE(platform().wait_event("main", "lcu:result-submitted", 1, 60s)) << platform().transcript();
  ASSERT_EQ(platform().events("main", "lcu:result-submitted").back().payload()["success"], true);

  disk.make_room();
  const auto state_file = home() / "data" / "gg.fairwind-cup.app" / "results" / "state.json";
  ASSERT_TRUE(test::eventually(
      [&] {
        std::ifstream in(state_file);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        return text.find("\"9401\"") != std::string::npos;
      },
      10s));
  EXPECT_EQ(stop_program(), 0);
  start_program();
  ASSERT_TRUE(page_loaded(2));
  settle();
  settle();
  EXPECT_EQ(received(kResultPath, 9401), 1u);
  EXPECT_NE(program_output().find("game 9401 already processed"), std::string::npos);
  EXPECT_EQ(platform().events("main", "lcu:match-result").size(), 1u);
}

// A result a full disk kept in memory while the back end was down: the client
// is back in the lobby (so only the outbox holds the result), the disk has
// room again and the program is ended (SIGTERM) at once, long before the next
// retry: what it owed is written by then, and the next start sends it once.
TEST_F(Outbox, AResultInMemoryIsWrittenWhenTheProgramQuitsAfterTheDiskHasRoom) {
  if (machine() != Machine::Private) GTEST_SKIP() << "needs the test's own mount namespace";
  SmallDisk disk(home() / "data");
  ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
  auto turns = story_of({}, {bracket_game(9501)});
  turns.push_back(idle_turn("Lobby", true, "lobby"));
  client(turns);
  // No retry (whose pass would write the entry) before the program has quit.
  backend().reply(kResultPath, {503, "maintenance", "text/plain", {}, false, "120"});
  platform(page("set_active_match", token("quit"), backend_url()));
  start_program();
  ASSERT_TRUE(page_loaded(1));
  ASSERT_TRUE(disk.fill());
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return posts(kResultPath) >= 1; }, 60s));
  ASSERT_TRUE(client().wait_turn("lobby"));
  disk.make_room();
  EXPECT_EQ(stop_program(), 0);
  EXPECT_EQ(program_output().find("lost as the program quits"), std::string::npos) << program_output();
  start_sends_the_waiting_result_once(9501);
}

// Sound form: a program started on the end-of-game screen builds the game's
// result before the main page listens; the page hears of it all the same,
// once, when it starts to listen.
TEST_F(Outbox, AGameReadBeforeTheMainPageListensReachesThePage) {
  GameStory game = bracket_game(9301);
  ClientTurn ended = idle_turn("EndOfGame", true, "ended");
  ended.eog = eog_block_of(game);
  client({ended});
  client().launch();
  platform({{"preloader", {step::signal("open"), step::emit("preloader:ready")}}, {"main", {step::mark("ready")}}});
  start_program();
  ASSERT_TRUE(
      test::eventually([&] { return program_output().find("match result: game_id=9301") != std::string::npos; }, 60s));
  platform().signal("open");
  ASSERT_TRUE(wait_for_main_mark("ready"));
  ASSERT_TRUE(platform().wait_event("main", "lcu:match-result", 1, 30s)) << platform().transcript();
  settle();
  const auto told = platform().events("main", "lcu:match-result");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].payload().at("gameId"), 9301);
  EXPECT_EQ(told[0].payload().at("championName"), "Ahri");
  // Held and replayed, the result keeps its members in their order.
  const std::string text = told[0].text();
  std::size_t at = 0;
  for (const char* key :
       {R"({"gameId":9301,"win":)", R"("kda":{"kills":)", R"("deaths":)", R"("assists":)", R"("gameMode":)",
        R"("gameDuration":)", R"("championName":"Ahri")", R"("timestamp":)", R"("players":[{"summonerName":)"}) {
    const auto found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after " << at << " in " << text;
    at = found;
  }
}

}  // namespace
}  // namespace fairwind::e2e
