// The program's commands called by real pages in the real shell: answers
// reach the page with their members in declaration order, the overlay
// commands act on the real overlay window, and a page of a foreign origin is
// refused.
#include "gui_harness.hpp"

namespace fairwind::gui {
namespace {

using CommandsGuiTest = GuiTest;

TEST_F(CommandsGuiTest, PagesOfTheProgramsOriginsCallCommandsAndForeignPagesAreRefused) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    ASSERT_TRUE(reports_.wait_for("overlay:loaded")) << reports_.all();
    const auto state = state_;
    int calls = 0;
    const auto invoke = [&](const std::string& cmd, nlohmann::json args = nlohmann::json::object()) -> std::string {
      const std::string name = "call" + std::to_string(++calls);
      if (!shell.emit("test:run", {{"check", "invoke"}, {"name", name}, {"cmd", cmd}, {"args", args}}))
        return "emit failed";
      const auto report = reports_.wait_for(name + ":");
      return report ? report->substr(name.size() + 1) : "no answer to " + cmd;
    };

    // Records arrive in declaration order, not in the byte order of their keys.
    EXPECT_EQ(invoke("get_lcu_status"),
              R"(resolved:{"connected":false,"phase":"None","summonerName":null,"hasMatchData":false})");
    state->write([](AppState& s) {
      s.phase = GameflowPhase::ChampSelect;
      s.summoner_name = "Me \"quoted\"";
    });
    EXPECT_EQ(
        invoke("get_lcu_status"),
        R"(resolved:{"connected":true,"phase":"ChampSelect","summonerName":"Me \"quoted\"","hasMatchData":false})");
    EXPECT_EQ(invoke("set_overlay_offsets", {{"offsetX", -20}, {"offsetY", 15}}), "resolved:null");
    EXPECT_EQ(invoke("get_overlay_settings"), R"(resolved:{"enabled":true,"offsetX":-20,"offsetY":15})");
    EXPECT_EQ(invoke("set_active_match", {{"req", {{"matchId", "m-1"}}}}),
              "rejected:command set_active_match: argument \"req\" is invalid: field \"tournamentId\" is missing");
    EXPECT_EQ(invoke("get_series_score"), "resolved:[0,0]");

    // A clickable overlay is shown and takes the clicks; click-through again,
    // it stays on screen and lets them pass to the main window. A compositor
    // runs: without one only the panels the overlay's page paints are there
    // to take clicks, and this page paints none.
    Compositor compositor;
    ASSERT_TRUE(eventually([&] { return composited(shell); })) << "xcompmgr did not start";
    const unsigned long main = window_id(shell, "main");
    const unsigned long overlay = window_id(shell, "overlay");
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    ASSERT_FALSE(window_info(overlay)->viewable);
    const auto main_info = *window_info(main);
    const std::string click = "xdotool mousemove " + std::to_string(main_info.x + main_info.width / 2) + " " +
                              std::to_string(main_info.y + main_info.height / 2) + " click 1";

    EXPECT_EQ(invoke("set_overlay_clickable", {{"clickable", true}}), "resolved:null");
    ASSERT_TRUE(eventually([&] { return window_info(overlay) && window_info(overlay)->viewable; }));
    run_tool(click);
    EXPECT_TRUE(reports_.wait_for("overlay:clicked")) << reports_.all();

    EXPECT_EQ(invoke("set_overlay_clickable", {{"clickable", false}}), "resolved:null");
    run_tool(click);
    EXPECT_TRUE(reports_.wait_for("main:clicked")) << reports_.all();
    EXPECT_EQ(reports_.count("overlay:clicked"), 1u);
    EXPECT_TRUE(window_info(overlay)->viewable);

    // The page learns of a window that is not there.
    ASSERT_TRUE(on_main(shell, [&] { return shell.close("overlay").has_value(); }).value_or(false));
    EXPECT_EQ(invoke("set_overlay_clickable", {{"clickable", true}}), "rejected:overlay window not found");

    // The application's own origin: the embedded loader page.
    std::promise<std::string> own_answer;
    auto own_answer_seen = own_answer.get_future();
    shell.listen("test:own-origin", [&own_answer, seen = std::make_shared<bool>(false)](const nlohmann::json& text) {
      if (!std::exchange(*seen, true)) own_answer.set_value(text.get<std::string>());
    });
    ASSERT_TRUE(shell.eval("main", "location.href = 'fairwind://localhost/index.html'"));
    ASSERT_TRUE(eventually([&] {
      (void)shell.eval("main",
                       "if (location.protocol === 'fairwind:' && !window.__asked) { window.__asked = true;"
                       "  window.fairwind.invoke('get_overlay_settings').then((v) => JSON.stringify(v), (e) => e)"
                       "  .then((text) => window.fairwind.event.emit('test:own-origin', text)); }");
      return own_answer_seen.wait_for(200ms) == std::future_status::ready;
    }));
    EXPECT_EQ(own_answer_seen.get(), R"({"enabled":true,"offsetX":-20,"offsetY":15})");

    // A page of another origin never gets into a program window: the link goes
    // to the player's browser and the foreign page's calls never run (the
    // refusal of other origins' calls is covered without a display).
    EXPECT_EQ(follow_link_from_main(shell, foreign_->origin() + "/foreign").value_or("nothing opened"),
              foreign_->origin() + "/foreign");
    EXPECT_EQ(reports_.count("foreign-"), 0u) << reports_.all();
  });
}

}  // namespace
}  // namespace fairwind::gui
