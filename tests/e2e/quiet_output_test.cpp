// A player's standard error stays empty at the default log level through a
// whole game: windows, overlay, live reports, the wait for the end-of-game
// statistics and the result, then the quit. With a session bus and without
// one (the program then keeps the libraries from starting one).
#include <sys/stat.h>

#include "e2e/e2e_fixture.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;

class QuietOutput : public EndToEnd {
 protected:
  // Plays one bracket game with `environment` added, ends the program and
  // answers its standard error.
  std::string whole_game(std::vector<std::string> environment) {
    GameStory game;
    game.game_id = 7501;
    game.clock = {0.0, 70.0, 140.0};
    game.local_kills = {0, 1, 2};
    // The statistics are not ready at first: the client answers 404.
    game.after = {"WaitingForStats", "PreEndOfGame", "EndOfGame"};
    game.ending_with_block = 2;
    client(story_of({}, {game}));
    const std::string secret = token("quiet");
    platform({{"preloader", {step::emit("preloader:ready")}},
              {"main",
               {step::call("set_active_match", match_request("m-quiet", secret, backend_url() + "/", 1), "set-match"),
                step::mark("ready"), step::wait("lcu:result-submitted"), step::mark("done")}}});
    // The platform knows the players' Discord names, as the real one does.
    platform().server().reply("/api/overlay/discord-lookup",
                              {200, R"([{"riotId":"Me#EUW","discordName":"me.discord"}])", "application/json", {}});
    environment.push_back("FAIRWIND_LOG=");
    start_program(environment);
    if (!wait_for_main_mark("ready")) return "the main page did not get ready";
    client().launch();
    if (!wait_for_main_mark("done", 120s)) return "the result was not submitted:\n" + platform().transcript();
    if (!client().wait_end()) return "the client's story did not end";
    if (program().terminate(20s) != 0) return "the program did not end cleanly";
    return program().standard_error();
  }
};

TEST_F(QuietOutput, AWholeGameWithASessionBusPrintsNothing) { EXPECT_EQ(whole_game({}), ""); }

TEST_F(QuietOutput, AWholeGameWithoutASessionBusPrintsNothing) {
  // A runtime folder without the test's bus in it, and no address.
  const auto runtime = home() / "runtime-without-bus";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  EXPECT_EQ(whole_game({"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + runtime.string()}), "");
}

}  // namespace
}  // namespace fairwind::e2e
