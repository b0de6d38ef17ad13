// The program as it runs today, end to end: its windows load the web app in
// order, and the pages hear the client's story as a client starts after the
// program, restarts in the middle of a game, is killed and comes back, and is
// killed again during the end of the game.
#include <fstream>

#include "e2e/e2e_fixture.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;

// Whether the process has a library whose file name starts with `name` mapped.
bool has_library(pid_t pid, std::string_view name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::string_view path = std::string_view(line).substr(line.rfind(' ') + 1);
    if (path.substr(path.rfind('/') + 1).starts_with(name)) return true;
  }
  return false;
}

TEST_F(EndToEnd, WindowsOpenInOrderAndEveryPageReachesTheProgram) {
  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("tray_hide_main_window"), step::call("tray_show_main_window"),
              step::call("no_such_command", {{"any", 1}}), step::mark("ready")}}});
  start_program();
  ASSERT_TRUE(wait_for_main_mark("ready"));
  ASSERT_TRUE(platform().wait_done("overlay")) << platform().transcript();

  const auto all = platform().reports();
  // Each window loads its own page of the origin, with the bridge in place.
  std::vector<std::string> loaded;
  for (const auto& r : all) {
    if (r.kind() != "loaded") continue;
    loaded.push_back(r.window());
    EXPECT_TRUE(r.body["bridge"].get<bool>()) << r.body;
  }
  EXPECT_EQ(loaded, (std::vector<std::string>{"preloader", "main", "overlay"}));
  const std::string origin = platform().origin();
  for (const auto& [window, path] : {std::pair{"preloader", "/preloader"}, {"main", "/"}, {"overlay", "/overlay"}}) {
    const auto reports = platform().reports_of(window);
    ASSERT_FALSE(reports.empty()) << window;
    EXPECT_EQ(reports.front().body["location"], origin + path) << window;
  }

  // The main window opens only after the preloader said it is ready.
  const auto emitted = std::ranges::find_if(all, [](const PageReport& r) { return r.kind() == "emitted"; });
  const auto main_loaded =
      std::ranges::find_if(all, [](const PageReport& r) { return r.window() == "main" && r.kind() == "loaded"; });
  EXPECT_LT(emitted - all.begin(), main_loaded - all.begin());

  // On screen: the main window only; the preloader is closed and the
  // overlay, which covers the whole screen, stays hidden until a game loads.
  ASSERT_TRUE(test::eventually([&] {
    const auto windows = viewable_windows();
    return windows.size() == 1 && windows[0].width == 1280 && windows[0].height == 800;
  })) << viewable_windows().size()
      << " windows on screen";

  const auto hide = platform().wait_answer("main", "tray_hide_main_window");
  const auto show = platform().wait_answer("main", "tray_show_main_window");
  const auto unknown = platform().wait_answer("main", "no_such_command");
  ASSERT_TRUE(hide && show && unknown);
  EXPECT_EQ(hide->kind(), "answer");
  EXPECT_EQ(hide->text(), "null");
  EXPECT_EQ(show->kind(), "answer");
  EXPECT_EQ(unknown->error(), "command no_such_command not found");
}

TEST_F(EndToEnd, PagesFollowAClientThatStartsLaterRestartsIsKilledAndComesBack) {
  GameStory game;
  game.game_id = 7012345678;
  game.before = {"ChampSelect"};
  game.clock = {0.0, 30.0, 60.0, 90.0, 120.0, 150.0};
  game.local_kills = {0, 0, 1, 2, 3, 3};
  game.after = {"WaitingForStats", "EndOfGame", "EndOfGame"};
  game.ending_with_block = 1;
  client(story_of({idle_turn("Lobby")}, {game}));

  platform({{"preloader", {step::emit("preloader:ready")}}, {"main", {step::mark("ready")}}});
  start_program();
  ASSERT_TRUE(wait_for_main_mark("ready"));
  // Waiting for a client costs no HTTP and TLS libraries.
  EXPECT_FALSE(has_library(program().pid(), "libcurl.so"));

  // The client starts after the program and its pages.
  client().launch();
  ASSERT_TRUE(client().wait_turn("game: InProgress 1"));
  EXPECT_TRUE(has_library(program().pid(), "libcurl.so"));
  // Restarted between two turns: the program follows without a new connection.
  client().restart();
  ASSERT_TRUE(client().wait_turn("game: InProgress 3"));
  client().kill();
  ASSERT_TRUE(platform().wait_until([](const auto& all) {
    return std::ranges::any_of(all, [](const PageReport& r) {
      return r.window() == "main" && r.event() == "lcu:status" && r.payload()["connected"] == false;
    });
  })) << platform().transcript();
  client().launch();
  ASSERT_TRUE(client().wait_turn("game: EndOfGame"));
  ASSERT_TRUE(platform().wait_event("main", "lcu:match-result")) << platform().transcript();
  // Killed while the game's end is shown, after its result was taken.
  client().kill();
  ASSERT_TRUE(platform().wait_until([](const auto& all) {
    return std::ranges::count_if(all, [](const PageReport& r) {
             return r.window() == "main" && r.event() == "lcu:status" && r.payload()["connected"] == false;
           }) == 2;
  })) << platform().transcript();
  client().launch();
  ASSERT_TRUE(platform().wait_event("main", "lcu:connected", 3)) << platform().transcript();
  // One more end-of-game turn after the return.
  ASSERT_TRUE(platform().wait_until([](const auto& all) {
    std::size_t connected = 0;
    for (const auto& r : all) {
      if (r.window() != "main" || r.kind() != "event") continue;
      if (r.event() == "lcu:connected") ++connected;
      if (connected == 3 && r.event() == "lcu:status" && r.payload()["phase"] == "EndOfGame") return true;
    }
    return false;
  })) << platform().transcript();

  // Connected three times from not connected: at the start and after each
  // kill, never for the restart.
  const auto connected = platform().events("main", "lcu:connected");
  ASSERT_EQ(connected.size(), 3u);
  EXPECT_EQ(connected[0].text(), "null");

  EXPECT_EQ(payload_texts(platform().events("main", "lcu:phase-changed")),
            (std::vector<std::string>{R"("Lobby")", R"("ChampSelect")", R"("InProgress")", R"("InProgress")",
                                      R"("WaitingForStats")", R"("EndOfGame")", R"("EndOfGame")"}));

  const auto statuses = payload_texts(platform().events("main", "lcu:status"));
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), R"({"connected":true,"phase":"None","summonerName":null,"hasMatchData":false})");
  EXPECT_EQ(std::ranges::count(statuses,
                               R"({"connected":false,"phase":"None","summonerName":"Me#EUW","hasMatchData":false})"),
            1);
  EXPECT_EQ(
      std::ranges::count(statuses, R"({"connected":false,"phase":"None","summonerName":"Me#EUW","hasMatchData":true})"),
      1);
  EXPECT_EQ(statuses.back(), R"({"connected":true,"phase":"EndOfGame","summonerName":"Me#EUW","hasMatchData":true})");

  // The game's result, once, in the program's member order, read from the
  // block the client really sends.
  const auto results = platform().events("main", "lcu:match-result");
  ASSERT_EQ(results.size(), 1u);
  const std::string text = results[0].text();
  const std::string timestamp = results[0].payload()["timestamp"];
  EXPECT_EQ(text, R"({"gameId":7012345678,"win":true,"kda":{"kills":3,"deaths":2,"assists":5},"gameMode":"CLASSIC",)"
                  R"("gameDuration":1834,"championName":"Ahri","timestamp":")" +
                      timestamp +
                      R"(","players":[{"summonerName":"Me#EUW","championName":"Ahri","team":"team100",)"
                      R"("kda":{"kills":3,"deaths":2,"assists":5}},{"summonerName":"Mate#EUW","championName":"Leona",)"
                      R"("team":"team100","kda":{"kills":4,"deaths":3,"assists":2}},{"summonerName":"Rival#NA1",)"
                      R"("championName":"Zed","team":"team200","kda":{"kills":4,"deaths":3,"assists":2}},)"
                      R"({"summonerName":"Foe#NA1","championName":"Lux","team":"team200",)"
                      R"("kda":{"kills":4,"deaths":3,"assists":2}}]})");
  EXPECT_TRUE(timestamp.ends_with("Z")) << timestamp;

  // Every page hears the same events.
  EXPECT_EQ(payload_texts(platform().events("overlay", "lcu:match-result")), payload_texts(results));
}

}  // namespace
}  // namespace fairwind::e2e
