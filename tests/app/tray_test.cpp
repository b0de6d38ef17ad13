/*
 * Checks the tray menu, tray icon clicks, the second-start handler and the F11 shortcut against a
 * headless shell. Each case first creates the hidden windows named in a World. It then records the
 * journal length, calls one handler and compares only the journal entries added after that point.
 * The F11 toggle runs as a queued task, so those tests call run_tasks before looking at window
 * state.
 */
#include "app/tray.hpp"

#include <gtest/gtest.h>

#include "platform/headless/headless_shell.hpp"

namespace fairwind {
namespace {

using Ops = std::vector<std::string>;

struct World {
  bool main = false;
  bool preloader = false;
};

// Windows start hidden so that any "show" entry comes from the handler under test. ASSERT here
// only returns from this helper.
void make(HeadlessShell& shell, const World& world) {
  for (auto [label, present] : {std::pair{"main", world.main}, std::pair{"preloader", world.preloader}}) {
    if (!present) continue;
    WindowSettings s;
    s.label = label;
    s.visible = false;
    ASSERT_TRUE(shell.create_window(s));
  }
}

// Skips the `from` entries written before the handler ran, such as the create_window calls made by
// make.
Ops ops_after(const HeadlessShell& shell, std::size_t from) {
  const auto journal = shell.journal();
  return Ops(journal.begin() + static_cast<std::ptrdiff_t>(from), journal.end());
}

// Menu ids match exactly ("Tray-open" does nothing), and no menu entry ever closes the preloader.
TEST(TrayTest, MenuEntries) {
  const struct {
    const char* id;
    World world;
    Ops ops;
  } cases[] = {
      {"tray-open", {true, true}, {"show main", "focus main"}},
      {"tray-open", {true, false}, {"show main", "focus main"}},
      // Before the main window exists nothing is opened: the loading window
      // is on screen by itself.
      {"tray-open", {false, true}, {}},
      {"tray-open", {false, false}, {}},
      {"tray-quit", {true, true}, {"exit 0"}},
      {"tray-quit", {false, false}, {"exit 0"}},
      {"Tray-open", {true, true}, {}},
      {"", {true, true}, {}},
  };
  for (const auto& c : cases) {
    HeadlessShell shell;
    make(shell, c.world);
    const auto from = shell.journal().size();
    on_tray_menu_event(shell, c.id);
    EXPECT_EQ(ops_after(shell, from), c.ops) << c.id;
    EXPECT_EQ(shell.has_window("preloader"), c.world.preloader) << c.id;
  }
}

TEST(TrayTest, OnlyLeftClicksBringMainBackAndCloseThePreloader) {
  using K = TrayIconEventKind;
  using B = MouseButton;
  // A left press or release shows and focuses main, then closes the preloader if one exists. With
  // no main window nothing happens. Other buttons and event kinds are ignored.
  const Ops bring_back{"show main", "focus main", "close preloader"};
  const struct {
    TrayIconEvent event;
    World world;
    Ops ops;
  } cases[] = {
      {{K::Click, B::Left, ButtonState::Down}, {true, true}, bring_back},
      {{K::Click, B::Left, ButtonState::Up}, {true, true}, bring_back},
      {{K::Click, B::Left, ButtonState::Up}, {true, false}, {"show main", "focus main"}},
      {{K::Click, B::Left, ButtonState::Up}, {false, true}, {}},
      {{K::Click, B::Right, ButtonState::Up}, {true, true}, {}},
      {{K::Click, B::Middle, ButtonState::Up}, {true, true}, {}},
      {{K::DoubleClick, B::Left, ButtonState::Up}, {true, true}, {}},
      {{K::Enter, B::Left, ButtonState::Up}, {true, true}, {}},
      {{K::Move, B::Left, ButtonState::Up}, {true, true}, {}},
      {{K::Leave, B::Left, ButtonState::Up}, {true, true}, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    HeadlessShell shell;
    make(shell, c.world);
    const auto from = shell.journal().size();
    on_tray_icon_event(shell, c.event);
    EXPECT_EQ(ops_after(shell, from), c.ops) << "case " << i;
  }
}

// The press already closed the preloader, so the release finds none and only shows and focuses
// main.
TEST(TrayTest, PressAndReleaseOfOneClickBothRun) {
  HeadlessShell shell;
  make(shell, {true, true});
  on_tray_icon_event(shell, {TrayIconEventKind::Click, MouseButton::Left, ButtonState::Down});
  EXPECT_FALSE(shell.has_window("preloader"));
  const auto from = shell.journal().size();
  on_tray_icon_event(shell, {TrayIconEventKind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_EQ(ops_after(shell, from), (Ops{"show main", "focus main"}));
}

TEST(TrayTest, TheTraySpecCallsTheHandlers) {
  HeadlessShell shell;
  make(shell, {true, false});
  // With no icon given the spec carries no icon. Its icon and menu callbacks behave like the free
  // handlers.
  ASSERT_TRUE(build_tray(shell, std::nullopt));
  const auto tray = shell.tray();
  EXPECT_FALSE(tray->icon);
  tray->on_icon({TrayIconEventKind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_TRUE(shell.window("main")->visible);
  tray->on_menu("tray-quit");
  EXPECT_EQ(shell.exit_code(), 0);
}

// The main window is preferred; the preloader is shown only when main is missing.
TEST(TrayTest, ASecondStartBringsTheMainWindowOrElseThePreloaderForward) {
  const struct {
    World world;
    Ops ops;
  } cases[] = {
      {{true, true}, {"show main", "focus main"}},
      {{false, true}, {"show preloader", "focus preloader"}},
      {{false, false}, {}},
  };
  for (const auto& c : cases) {
    HeadlessShell shell;
    make(shell, c.world);
    const auto before = shell.journal().size();
    on_second_start(shell);
    EXPECT_EQ(ops_after(shell, before), c.ops);
  }
}

// Only modifier set 0, the exact key text "F11" and a press act. The event is emitted even without
// a main window, but the toggle needs one.
TEST(F11Test, OnlyAPlainF11PressActs) {
  const struct {
    Shortcut shortcut;
    ShortcutState state;
    bool main;
    bool event;
    bool toggled;
  } cases[] = {
      {{0, "F11"}, ShortcutState::Pressed, true, true, true},
      {{0, "F11"}, ShortcutState::Pressed, false, true, false},
      {{0, "F11"}, ShortcutState::Released, true, false, false},
      {{1, "F11"}, ShortcutState::Pressed, true, false, false},
      {{0, "F12"}, ShortcutState::Pressed, true, false, false},
      {{0, "f11"}, ShortcutState::Pressed, true, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    HeadlessShell shell;
    make(shell, {c.main, false});
    on_global_shortcut(shell, c.shortcut, c.state);
    shell.run_tasks();
    const auto events = shell.events();
    ASSERT_EQ(events.size(), c.event ? 1u : 0u) << "case " << i;
    if (c.event) {
      EXPECT_EQ(events[0].name, "hotkey:f11-fullscreen");
      EXPECT_TRUE(events[0].payload.is_null());
    }
    if (c.main) {
      EXPECT_EQ(shell.window("main")->fullscreen, c.toggled) << "case " << i;
    }
  }
}

TEST(F11Test, TheToggleRunsAsATaskAndFlipsTheState) {
  HeadlessShell shell;
  make(shell, {true, false});
  // Starting in fullscreen shows that the task reads the current state and flips it, rather than
  // always turning fullscreen on.
  ASSERT_TRUE(shell.set_fullscreen("main", true));
  on_global_shortcut(shell, {0, "F11"}, ShortcutState::Pressed);
  EXPECT_TRUE(shell.window("main")->fullscreen);  // not yet: the handler does not wait
  shell.run_tasks();
  EXPECT_FALSE(shell.window("main")->fullscreen);
  on_global_shortcut(shell, {0, "F11"}, ShortcutState::Pressed);
  shell.run_tasks();
  EXPECT_TRUE(shell.window("main")->fullscreen);
}

TEST(F11Test, FailuresOfTheEventOrTheQueryAreDropped) {
  HeadlessShell shell;
  make(shell, {true, false});
  // A failed emit does not stop the toggle: main still turns fullscreen.
  shell.fail("emit", "no pages");
  on_global_shortcut(shell, {0, "F11"}, ShortcutState::Pressed);
  shell.run_tasks();
  EXPECT_TRUE(shell.window("main")->fullscreen);

  shell.fail("is_fullscreen", "gone");
  const auto from = shell.journal().size();
  on_global_shortcut(shell, {0, "F11"}, ShortcutState::Pressed);
  shell.run_tasks();
  // When the query fails, no set_fullscreen follows, so the window stays fullscreen.
  EXPECT_EQ(ops_after(shell, from), (Ops{"emit hotkey:f11-fullscreen", "is_fullscreen main"}));
}

TEST(F11Test, RegistrationFailureLeavesNoShortcut) {
  HeadlessShell shell;
  shell.fail("register_global_shortcut", "taken");
  register_f11_shortcut(shell);
  EXPECT_TRUE(shell.shortcuts().empty());
}

}  // namespace
}  // namespace fairwind
