// Faults on the road of a result: a back end that fails and recovers, one
// that does not answer at all, and a client that dies in the middle of a
// game and again while the game's end is shown, and a machine without the
// HTTP library when the program starts.
#include <dlfcn.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "e2e/e2e_fixture.hpp"
#include "e2e/private_machine.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;
namespace ev = game_event;

constexpr const char* kResultPath = "/api/brackets/matches/m-fault/lcu-result";

GameStory short_game(std::uint64_t id) {
  GameStory game;
  game.game_id = id;
  game.clock = {0.0, 30.0};
  game.local_kills = {0, 3};
  game.after = {"EndOfGame", "EndOfGame", "EndOfGame"};
  game.label = "game";
  return game;
}

// The page waits for the failed submission, lets the test mend the back end,
// then sends the pending result by hand, twice.
json manual_submission_scenario(const std::string& secret, const std::string& backend_url) {
  const json submit = {
      {"req",
       {{"tournamentId", "t-spring"}, {"matchId", "m-fault"}, {"authToken", secret}, {"backendUrl", backend_url}}}};
  return {{"preloader", {step::emit("preloader:ready")}},
          {"main",
           {step::call("set_active_match", match_request("m-fault", secret, backend_url, 3), "set-match"),
            step::mark("ready"), step::wait("lcu:result-submitted"), step::call("get_lcu_status", nullptr, "status"),
            step::signal("mended"), step::call("get_match_data", nullptr, "pending"),
            step::call("submit_match_result", submit, "manual"), step::call("submit_match_result", submit, "again"),
            step::call("get_series_score", nullptr, "score"), step::mark("done")}}};
}

// What the page and the back end must show once the pending result was sent
// by hand after a failed automatic submission.
void expect_sent_once_by_hand(const PlatformStandIn& platform, const test::FakeBackend& backend,
                              std::uint64_t game_id) {
  const auto status = platform.wait_answer("main", "status");
  const auto pending = platform.wait_answer("main", "pending");
  const auto manual = platform.wait_answer("main", "manual");
  const auto again = platform.wait_answer("main", "again");
  const auto score = platform.wait_answer("main", "score");
  ASSERT_TRUE(status && pending && manual && again && score);
  EXPECT_EQ(status->value()["hasMatchData"], true);
  EXPECT_EQ(pending->value()["gameId"], game_id);
  EXPECT_EQ(manual->text(), R"({"success":true,"message":"Result submitted"})");
  EXPECT_EQ(again->kind(), "error");
  EXPECT_EQ(again->error(), "No match data available");
  EXPECT_EQ(score->text(), "[1,0]");

  // The automatic attempt and the page's one, with the same game; nothing
  // more in the end-of-game turns that followed.
  const auto results = requests(backend, "POST", kResultPath);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].body, results[1].body);
  EXPECT_NE(results[1].body.find(R"("gameId":)" + std::to_string(game_id)), std::string::npos);
  EXPECT_EQ(count_events(platform.reports(), "main", "lcu:result-submitted"), 1u);
  EXPECT_EQ(count_events(platform.reports(), "main", "lcu:series-complete"), 0u);
}

TEST_F(EndToEnd, BackEndFailsThenRecoversAndThePageSendsThePendingResultOnce) {
  client(story_of({}, {short_game(7401)}));
  backend().reply(kResultPath, {500, "database down", "text/plain", {}});
  const std::string secret = token("fault");
  platform(manual_submission_scenario(secret, backend_url()));
  start_program();
  ASSERT_TRUE(wait_for_main_mark("ready"));
  client().launch();

  ASSERT_TRUE(test::eventually([&] { return !requests(backend(), "POST", kResultPath).empty(); }, 60s));
  backend().reply(kResultPath, {200, "", "application/json", {}});
  platform().signal("mended");
  ASSERT_TRUE(wait_for_main_mark("done"));
  ASSERT_TRUE(client().wait_end());

  EXPECT_EQ(payload_texts(platform().events("main", "lcu:result-submitted")),
            (std::vector<std::string>{R"({"error":"Backend error 500 Internal Server Error: database down",)"
                                      R"("success":false})"}));
  expect_sent_once_by_hand(platform(), backend(), 7401);
}

TEST_F(EndToEnd, BackEndThatNeverAnswersHoldsTheResultOnlyForABoundedTime) {
  client(story_of({}, {short_game(7402)}));
  backend().reply(kResultPath, {200, "", "application/json", std::chrono::minutes(5)});
  const std::string secret = token("hang");
  platform(manual_submission_scenario(secret, backend_url()));
  start_program();
  ASSERT_TRUE(wait_for_main_mark("ready"));
  client().launch();

  // The submission gives up and the watcher goes on with its turns.
  ASSERT_TRUE(platform().wait_event("main", "lcu:result-submitted", 1, 120s)) << platform().transcript();
  const auto failure = platform().events("main", "lcu:result-submitted").front();
  EXPECT_EQ(failure.payload()["success"], false);
  EXPECT_TRUE(failure.payload()["error"].get<std::string>().starts_with("HTTP error: ")) << failure.text();
  ASSERT_TRUE(platform().wait_until([](const auto& all) {
    bool failed = false;
    for (const auto& r : all) {
      if (r.window() != "main" || r.kind() != "event") continue;
      if (r.event() == "lcu:result-submitted") failed = true;
      if (failed && r.event() == "lcu:status" && r.payload()["phase"] == "EndOfGame") return true;
    }
    return false;
  })) << "no turn after the failed submission";

  backend().reply(kResultPath, {200, "", "application/json", {}});
  platform().signal("mended");
  ASSERT_TRUE(wait_for_main_mark("done"));
  ASSERT_TRUE(client().wait_end());
  expect_sent_once_by_hand(platform(), backend(), 7402);
}

TEST_F(EndToEnd, ClientKilledMidGameAndAtItsEndStillGivesOneResult) {
  GameStory game;
  game.game_id = 7501;
  game.clock = {0.0, 30.0, 60.0, 90.0, 120.0};
  game.local_kills = {0, 0, 1, 2, 2};
  game.events = {ev::turret(50.0, "Me"), ev::dragon(100.0, "Rival", "Air")};
  game.after = {"EndOfGame", "EndOfGame", "EndOfGame", "EndOfGame", "EndOfGame", "EndOfGame"};
  client(story_of({}, {game}));
  const std::string secret = token("crash");
  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("set_active_match", match_request("m-fault", secret, backend_url(), 1), "set-match"),
              step::mark("ready")}}});
  start_program();
  ASSERT_TRUE(wait_for_main_mark("ready"));
  client().launch();

  const auto disconnects = [](std::size_t count) {
    return [count](const std::vector<PageReport>& all) {
      return static_cast<std::size_t>(std::ranges::count_if(all, [](const PageReport& r) {
               return r.window() == "main" && r.event() == "lcu:status" && r.payload()["connected"] == false;
             })) >= count;
    };
  };
  ASSERT_TRUE(client().wait_turn("game: InProgress 2"));
  client().kill();
  ASSERT_TRUE(platform().wait_until(disconnects(1))) << platform().transcript();
  client().launch();
  ASSERT_TRUE(test::eventually([&] { return !requests(backend(), "POST", kResultPath).empty(); }, 60s));
  client().kill();
  ASSERT_TRUE(platform().wait_until(disconnects(2))) << platform().transcript();
  client().launch();
  ASSERT_TRUE(platform().wait_event("main", "lcu:connected", 3));
  // Two more end-of-game turns after the return.
  ASSERT_TRUE(platform().wait_until([](const auto& all) {
    std::size_t connected = 0, turns = 0;
    for (const auto& r : all) {
      if (r.window() != "main" || r.kind() != "event") continue;
      if (r.event() == "lcu:connected") ++connected;
      if (connected == 3 && r.event() == "lcu:status" && r.payload()["phase"] == "EndOfGame") ++turns;
    }
    return turns >= 2;
  })) << platform().transcript();

  const auto results = requests(backend(), "POST", kResultPath);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].header("Authorization"), "Bearer " + secret);
  EXPECT_NE(results[0].body.find(R"("gameId":7501)"), std::string::npos);
  EXPECT_EQ(payload_texts(platform().events("main", "lcu:series-complete")),
            (std::vector<std::string>{R"({"bestOf":1,"losses":0,"matchId":"m-fault","wins":1})"}));
  EXPECT_EQ(count_events(platform().reports(), "main", "lcu:match-result"), 1u);

  // Live reports before the crash and after the return, with the objectives
  // of the whole game so far.
  const auto live = requests(backend(), "POST", "/api/brackets/matches/m-fault/live-data");
  const auto at = [&](double time) {
    for (const auto& r : live) {
      const auto body = json::parse(r.body, nullptr, false);
      if (!body.is_discarded() && body.value("gameTime", -1.0) == time) return body;
    }
    return json();
  };
  EXPECT_EQ(at(60.0)["objectives"]["towersTeam1"], 1);
  EXPECT_EQ(at(120.0)["objectives"]["dragonsTeam2"], json::parse(R"([{"type":"air"}])"));
}

// The HTTP library's file, hidden (an empty file mounted over it) in the
// test's mount namespace until reveal().
class HiddenLibrary {
 public:
  HiddenLibrary() {
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    Dl_info info{};
    if (library == nullptr || ::dladdr(::dlsym(library, "curl_easy_init"), &info) == 0 || info.dli_fname == nullptr)
      return;
    file_ = std::filesystem::canonical(info.dli_fname);
    hidden_ = ::mount("/dev/null", file_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~HiddenLibrary() { reveal(); }
  HiddenLibrary(const HiddenLibrary&) = delete;
  HiddenLibrary& operator=(const HiddenLibrary&) = delete;

  bool hidden() const { return hidden_; }
  void reveal() {
    if (hidden_) ::umount2(file_.c_str(), MNT_DETACH);
    hidden_ = false;
  }

 private:
  std::filesystem::path file_;
  bool hidden_ = false;
};

// Sound form: the program starts where the HTTP library cannot be loaded (it
// is being installed, say). The page setting its match hears that the
// library is missing, not that its address is refused; once the library is
// there, the program opens it without a restart (it tries again 10 s after a
// failure) and the game's result goes to the back end.
TEST_F(EndToEnd, WithoutTheHttpLibraryThePageIsToldSoAndItIsUsedOnceThere) {
  if (machine() != Machine::Private) GTEST_SKIP() << "needs the test's own mount namespace";
  HiddenLibrary library;
  ASSERT_TRUE(library.hidden()) << std::strerror(errno);
  auto turns = story_of({}, {short_game(9801)});
  turns.back().hold = true;
  client(turns);
  const std::string secret = token("library");
  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("set_active_match", match_request("m-fault", secret, backend_url(), 3), "first"),
              step::signal("installed"),
              step::call("set_active_match", match_request("m-fault", secret, backend_url(), 3), "second"),
              step::mark("ready")}}});
  start_program();
  const auto first = platform().wait_answer("main", "first", 60s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind(), "error");
  EXPECT_NE(first->error().find(": the HTTP library is missing: libcurl.so.4 cannot be loaded ("), std::string::npos)
      << first->error();
  for (const char* blame : {"backendUrl", "refused", "address"})
    EXPECT_EQ(first->error().find(blame), std::string::npos) << first->error();

  library.reveal();
  std::this_thread::sleep_for(11s);
  platform().signal("installed");
  const auto second = platform().wait_answer("main", "second", 30s);
  ASSERT_TRUE(second);
  EXPECT_NE(second->kind(), "error") << second->error();
  ASSERT_TRUE(wait_for_main_mark("ready"));

  backend().reply(kResultPath, {200, R"({"success":true})", "application/json", {}});
  client().launch();
  ASSERT_TRUE(platform().wait_event("main", "lcu:result-submitted", 1, 90s)) << platform().transcript();
  EXPECT_EQ(platform().events("main", "lcu:result-submitted").back().payload()["success"], true);
  EXPECT_EQ(requests(backend(), "POST", kResultPath).size(), 1u);
}

}  // namespace
}  // namespace fairwind::e2e
