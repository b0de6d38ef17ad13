// Overlay window updates on the headless shell: the views' team-index rule,
// the events and their order, and the window operations.
#include "overlay/overlay_window.hpp"

#include <gtest/gtest.h>

#include "platform/headless/headless_shell.hpp"
#include "shell/window_labels.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

// Makes one player per (team, index) pair, named by joining the two. For example, {"ORDER", 1}
// gives name ORDER1 and first field ORDER1#1.
std::vector<OverlayPlayer> players(std::initializer_list<std::pair<const char*, std::uint32_t>> teams) {
  std::vector<OverlayPlayer> list;
  for (const auto& [team, index] : teams) {
    const std::string name = std::string(team) + std::to_string(index);
    list.push_back({name + "#1", name, team, index});
  }
  return list;
}

// Pulls out each view's teamIndex in order, so the cases compare the index rule alone.
std::vector<std::uint32_t> indices(const json& views) {
  std::vector<std::uint32_t> out;
  for (const auto& view : views) out.push_back(view.at("teamIndex").get<std::uint32_t>());
  return out;
}

TEST(OverlayPlayerViews, TheMiddleSlotForOneOrOnePerSide) {
  struct Case {
    std::string name;
    std::vector<OverlayPlayer> players;
    std::vector<std::uint32_t> expected;
  };
  // Index 2 replaces the player's own index only when the list has one player or exactly one per
  // side. With three players the lone CHAOS player keeps 0. Views keep the input order.
  const Case cases[] = {
      {"no player", {}, {}},
      {"one ORDER player", players({{"ORDER", 0}}), {2}},
      {"one CHAOS player", players({{"CHAOS", 0}}), {2}},
      {"one on each side", players({{"CHAOS", 0}, {"ORDER", 0}}), {2, 2}},
      {"two on one side", players({{"ORDER", 0}, {"ORDER", 1}}), {0, 1}},
      {"three", players({{"CHAOS", 0}, {"ORDER", 0}, {"ORDER", 1}}), {0, 0, 1}},
      {"ten",
       players({{"CHAOS", 0},
                {"CHAOS", 1},
                {"CHAOS", 2},
                {"CHAOS", 3},
                {"CHAOS", 4},
                {"ORDER", 0},
                {"ORDER", 1},
                {"ORDER", 2},
                {"ORDER", 3},
                {"ORDER", 4}}),
       {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(indices(overlay_player_views(c.players)), c.expected) << c.name;
  // A serialized view holds only name, team and teamIndex; the player's first field is not sent.
  EXPECT_EQ(json::parse(json(overlay_player_views(players({{"ORDER", 0}}))).dump()),
            json::parse(R"([{"name":"ORDER0","team":"ORDER","teamIndex":2}])"));
}

struct OverlayWindow : ::testing::Test {
  // The window is created hidden, so any show or hide the update does appears in the journal.
  void create_overlay() {
    WindowSettings settings;
    settings.label = kOverlayWindow;
    settings.visible = false;
    ASSERT_TRUE(shell.create_window(settings));
  }
  // Journal entries after the window's creation.
  std::vector<std::string> operations() const {
    // The journal records shell calls in call order; dropping the creation leaves only what
    // update_overlay_window did.
    auto journal = shell.journal();
    std::erase_if(journal, [](const std::string& entry) { return entry.starts_with("create_window"); });
    return journal;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    // Each event as its name then its JSON text, so a whole payload is compared as one string.
    for (const auto& event : shell.events()) out.push_back(event.name + " " + event.text);
    return out;
  }

  // The updates are the watcher's work: every record carries its target.
  void TearDown() override {
    // Runs after every test, so each record logged, warnings included, must carry the watcher
    // target.
    for (const auto& record : log.records()) EXPECT_EQ(record.target, "fairwind_desktop::lcu::watcher");
  }

  HeadlessShell shell;
  test::CapturedLog log{"info"};
};

TEST_F(OverlayWindow, ShowMakesTheWindowClickThroughThenShowsIt) {
  create_overlay();
  update_overlay_window(shell, players({{"CHAOS", 0}, {"ORDER", 0}, {"ORDER", 1}}), OverlayVisibility::Shown);
  // Click-through is set before the window is shown, and the players event goes out before the
  // state event.
  EXPECT_EQ(operations(), (std::vector<std::string>{"set_ignore_cursor_events overlay", "show overlay",
                                                    "emit overlay:players", "emit overlay:state"}));
  EXPECT_TRUE(shell.window(kOverlayWindow)->visible);
  EXPECT_TRUE(shell.window(kOverlayWindow)->ignore_cursor_events);
  EXPECT_EQ(texts(),
            (std::vector<std::string>{R"(overlay:players {"players":[{"name":"CHAOS0","team":"CHAOS","teamIndex":0},)"
                                      R"({"name":"ORDER0","team":"ORDER","teamIndex":0},)"
                                      R"({"name":"ORDER1","team":"ORDER","teamIndex":1}],"visible":true})",
                                      R"(overlay:state {"playersCount":3,"reason":"showing","visible":true})"}));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Overlay: show() выполнен, игроков 3"});
}

TEST_F(OverlayWindow, ShowingAnEmptyListStillShowsTheWindow) {
  create_overlay();
  update_overlay_window(shell, {}, OverlayVisibility::Shown);
  EXPECT_TRUE(shell.window(kOverlayWindow)->visible);
  // An empty list still shows the window; only the state reason changes, to showing_empty.
  EXPECT_EQ(texts(),
            (std::vector<std::string>{R"(overlay:players {"players":[],"visible":true})",
                                      R"(overlay:state {"playersCount":0,"reason":"showing_empty","visible":true})"}));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Overlay: show() выполнен, игроков 0"});
}

TEST_F(OverlayWindow, HideKeepsTheViewsAndCountsThePlayers) {
  create_overlay();
  ASSERT_TRUE(shell.show(kOverlayWindow));
  // Hiding still sends the full views, marked not visible, and the state still counts the players.
  update_overlay_window(shell, players({{"ORDER", 0}, {"ORDER", 1}}), OverlayVisibility::Hidden);
  EXPECT_FALSE(shell.window(kOverlayWindow)->visible);
  EXPECT_EQ(texts(),
            (std::vector<std::string>{R"(overlay:players {"players":[{"name":"ORDER0","team":"ORDER","teamIndex":0},)"
                                      R"({"name":"ORDER1","team":"ORDER","teamIndex":1}],"visible":false})",
                                      R"(overlay:state {"playersCount":2,"reason":"hidden","visible":false})"}));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Overlay: hide() выполнен"});
}

TEST_F(OverlayWindow, WithoutTheWindowOnlyTheStateIsSent) {
  // With no window, hiding logs nothing and sends only the state. Showing also sends only the
  // state, but logs one warning.
  update_overlay_window(shell, {}, OverlayVisibility::Hidden);
  EXPECT_TRUE(log.records().empty());
  update_overlay_window(shell, players({{"ORDER", 0}}), OverlayVisibility::Shown);
  EXPECT_EQ(operations(), (std::vector<std::string>{"emit overlay:state", "emit overlay:state"}));
  EXPECT_EQ(texts(),
            (std::vector<std::string>{R"(overlay:state {"playersCount":0,"reason":"hidden","visible":false})",
                                      R"(overlay:state {"playersCount":1,"reason":"showing","visible":true})"}));
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].level, log::Level::Warn);
  EXPECT_EQ(log.records()[0].message, "Overlay: окно overlay не найдено (ещё не создано?), show пропущен");
}

TEST_F(OverlayWindow, FailedWindowOperationsAndEmitsAreDropped) {
  create_overlay();
  // The shell fails the show and the overlay:players emit. The update goes on past both, so only
  // the state event is recorded.
  shell.fail("show", "gone");
  shell.fail("emit", "no pages", "overlay:players");
  update_overlay_window(shell, players({{"ORDER", 0}}), OverlayVisibility::Shown);
  EXPECT_EQ(texts(), std::vector<std::string>{R"(overlay:state {"playersCount":1,"reason":"showing","visible":true})"});
}

}  // namespace
}  // namespace fairwind
