/*
 * Tests the window-state plug-in, which saves window placements in a JSON file in the config
 * folder and applies them when windows are made. Free tests cover reading the plug-in's settings,
 * reading one saved entry and merging a placement into an entry. The WindowStateTest fixture makes
 * the program's three windows (preloader, main, overlay) in a test shell. It then checks restoring
 * on creation and recording on close and exit, with main excluded. It also covers a corrupt,
 * unreadable, fifo or oversized state file, and the commands pages send to save and restore chosen
 * kinds.
 */
#include "plugins/window_state.hpp"

#include "app/windows.hpp"
#include "plugin_fixture.hpp"
#include "plugins/files.hpp"

namespace fairwind::plugin_test {
namespace {

namespace flags = window_state_flags;

// The program's own settings: all kinds, the ".window-state.json" file, and "main" as the only
// excluded label.
TEST(WindowStateSettingsTest, TheProgramsSettingsAndMalformedOnes) {
  const auto plugins = program_plugins();
  const auto program =
      std::find_if(plugins.begin(), plugins.end(), [](const PluginSpec& p) { return p.name == "window-state"; });
  ASSERT_NE(program, plugins.end());
  const auto settings = window_state_settings_from(program->settings);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->kinds, flags::kAll);
  EXPECT_EQ(settings->filename, ".window-state.json");
  EXPECT_EQ(settings->excluded, std::vector<std::string>{"main"});

  const struct {
    json settings;
    std::string error;
  } cases[] = {
      {json::array(), "the window-state settings are not an object"},
      {{{"stateFlags", "size"}}, "\"stateFlags\" is not a list"},
      {{{"stateFlags", {"size", "colour"}}}, "\"stateFlags\" names an unknown kind: \"colour\""},
      {{{"filename", "../state.json"}},
       "\"filename\": a store name is a plain file name of letters, digits, '.', '-' and '_'; folders and paths are "
       "refused"},
      {{{"denylist", {"main", 3}}}, "\"denylist\" holds something other than a label"},
  };
  // Each malformed setting yields its own message; the file name goes through the store name
  // check.
  for (const auto& c : cases) EXPECT_EQ(window_state_settings_from(c.settings), std::unexpected(c.error)) << c.settings;
  // Kind names in "stateFlags" become bits, combined with OR.
  EXPECT_EQ(window_state_settings_from({{"stateFlags", {"position", "visible"}}})->kinds,
            flags::kPosition | flags::kVisible);
}

// An entry yields only the parts it fully supports. A size needs both sides, positive and not
// huge. A position needs numbers. The flags must be true or false. Anything else gives the empty
// state.
TEST(SavedWindowStateTest, OnlyUsableValuesAreTaken) {
  const struct {
    json entry;
    SavedWindowState saved;
  } cases[] = {
      {{{"width", 800},
        {"height", 600.5},
        {"x", -40},
        {"y", 0},
        {"maximized", true},
        {"visible", false},
        {"decorations", true},
        {"fullscreen", false}},
       {LogicalSize{800, 600.5}, LogicalPosition{-40, 0}, true, false, true, false}},
      {{{"width", 800}}, {}},
      {{{"width", 0}, {"height", 600}}, {}},
      {{{"width", -800}, {"height", 600}}, {}},
      {{{"width", 1e9}, {"height", 600}}, {}},
      {{{"x", "10"}, {"y", 10}}, {}},
      {{{"maximized", 1}, {"fullscreen", "true"}}, {}},
      {json::array({1, 2}), {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(saved_window_state_from(c.entry), c.saved) << c.entry;
}

TEST(RecordWindowStateTest, AMaximizedOrFullScreenWindowKeepsItsNormalPlacement) {
  const json before = {{"width", 640.0}, {"height", 480.0}, {"x", 10.0}, {"y", 20.0}, {"other", "kept"}};
  // A maximized window at 1920x1080 and 0,0, visible and without decorations.
  const WindowPlacement maximized{{1920, 1080}, {0, 0}, true, true, false, false};
  // The size and position kept are the earlier normal ones, 640x480 at 10,20. Unknown keys stay,
  // and the four flags are written.
  EXPECT_EQ(record_window_state(before, maximized, flags::kAll), json({{"width", 640.0},
                                                                       {"height", 480.0},
                                                                       {"x", 10.0},
                                                                       {"y", 20.0},
                                                                       {"other", "kept"},
                                                                       {"maximized", true},
                                                                       {"visible", true},
                                                                       {"decorations", false},
                                                                       {"fullscreen", false}}));
  const WindowPlacement normal{{800, 600}, {5, 6}, false, false, true, false};
  // Only the position kind is asked for, so x and y become 5 and 6 and nothing else changes.
  EXPECT_EQ(record_window_state(before, normal, flags::kPosition),
            json({{"width", 640.0}, {"height", 480.0}, {"x", 5.0}, {"y", 6.0}, {"other", "kept"}}));
  // A null entry starts empty; only size and visibility are written.
  EXPECT_EQ(record_window_state(nullptr, normal, flags::kSize | flags::kVisible),
            json({{"width", 800.0}, {"height", 600.0}, {"visible", false}}));
}

class WindowStateTest : public PluginShellTest {
 protected:
  // Collects the changes the shell journaled for one window, keeping only the verb. All "set_"
  // changes come first and showing or hiding after them, whatever the journal's order.
  std::vector<std::string> changes_of(const std::string& label) const {
    std::vector<std::string> out;
    for (const auto& entry : shell_.journal())
      if (entry.starts_with("set_") && entry.ends_with(" " + label)) out.push_back(entry.substr(0, entry.find(' ')));
    for (const auto& entry : shell_.journal())
      if ((entry == "show " + label || entry == "hide " + label)) out.push_back(entry.substr(0, entry.find(' ')));
    return out;
  }
  json saved() const { return json::parse(read_text(state_file())); }
  // Makes the windows in the program's order; the overlay is given a 2560x1440 size, as a
  // monitor's would be.
  void create_program_windows() {
    ASSERT_TRUE(shell_.create_window(preloader_window_settings("https://x/preloader")));
    ASSERT_TRUE(shell_.create_window(main_window_settings("https://x/")));
    ASSERT_TRUE(shell_.create_window(overlay_window_settings("https://x/overlay", {2560, 1440})));
  }
};

TEST_F(WindowStateTest, PreloaderAndOverlayAreRestoredWhenCreatedAndMainNever) {
  write_text(state_file(),
             json({
                      {"preloader", {{"x", 10}, {"y", 20}, {"width", 800}, {"height", 600}, {"visible", false}}},
                      {"overlay",
                       {{"x", 100},
                        {"y", 50},
                        {"width", 640},
                        {"height", 480},
                        {"visible", true},
                        {"fullscreen", true},
                        {"decorations", false}}},
                      {"main", {{"x", 5}, {"y", 5}, {"width", 300}, {"height", 200}, {"maximized", true}}},
                  })
                 .dump());
  create_program_windows();

  const auto preloader = shell_.window("preloader");
  EXPECT_EQ(preloader->settings.position, (LogicalPosition{10, 20}));
  // The saved 800x600 is not applied to this window, and its saved visible=false does not hide it.
  EXPECT_EQ(preloader->settings.inner_size, (LogicalSize{400, 300}));  // a fixed-size page
  EXPECT_TRUE(preloader->visible);                                     // its showing is the sequence's
  const auto overlay = shell_.window("overlay");
  EXPECT_EQ(overlay->settings.position, (LogicalPosition{100, 50}));
  // The overlay keeps the size it was made with, and creation does not show it although its entry
  // says visible.
  EXPECT_EQ(overlay->settings.inner_size, (LogicalSize{2560, 1440}));  // this run's monitor
  EXPECT_FALSE(overlay->visible);
  EXPECT_TRUE(overlay->fullscreen);
  // Only the position and full-screen changes were made; the saved decorations value led to no
  // journaled change.
  EXPECT_EQ(changes_of("overlay"), (std::vector<std::string>{"set_position", "set_fullscreen"}));
  EXPECT_EQ(changes_of("main"), std::vector<std::string>{});
  const auto main = shell_.window("main");
  // Main keeps its default size and is not maximized, despite its saved entry.
  EXPECT_EQ(main->settings.inner_size, (LogicalSize{1280, 800}));
  EXPECT_FALSE(main->maximized);
}

TEST_F(WindowStateTest, StatesAreRecordedOnCloseAndAtExitAndMainIsNot) {
  // An entry for a window that does not exist must survive the later writes.
  write_text(state_file(), R"({"old-window": {"x": 1, "y": 2}})");
  create_program_windows();
  ASSERT_TRUE(shell_.set_position("preloader", {30, 40}));
  // Closing a window records it. The size is the 400x300 it has, and the position is the moved
  // one.
  ASSERT_TRUE(shell_.close("preloader"));
  EXPECT_EQ(saved()["preloader"], json({{"width", 400.0},
                                        {"height", 300.0},
                                        {"x", 30.0},
                                        {"y", 40.0},
                                        {"maximized", false},
                                        {"visible", true},
                                        {"decorations", false},
                                        {"fullscreen", false}}));
  // The overlay is not recorded until it closes or the program exits.
  EXPECT_FALSE(saved().contains("overlay"));

  ASSERT_TRUE(shell_.set_position("overlay", {0, 0}));
  ASSERT_TRUE(shell_.close("main"));
  // Exit records the windows still open, except main.
  shell_.exit(0);
  const json states = saved();
  EXPECT_EQ(states["overlay"]["x"], 0.0);
  EXPECT_EQ(states["overlay"]["visible"], false);
  EXPECT_EQ(states["old-window"], json({{"x", 1}, {"y", 2}}));
  EXPECT_FALSE(states.contains("main"));
  // Only the state file is in the config folder, with nothing left beside it.
  EXPECT_EQ(names_in(config_folder()), std::vector<std::string>{".window-state.json"});
}

TEST_F(WindowStateTest, ACorruptFileRestoresNothingAndIsKeptWhenANewOneIsWritten) {
  // A truncated object: nothing is restored, and the file stays as it is until something is
  // written.
  write_text(state_file(), "{\"overlay\": {\"x\": 1");
  create_program_windows();
  EXPECT_EQ(changes_of("overlay"), std::vector<std::string>{});
  EXPECT_EQ(read_text(state_file()), "{\"overlay\": {\"x\": 1");

  ASSERT_TRUE(shell_.close("overlay"));
  // The first write sets the corrupt text aside under ".corrupt" and writes a new file.
  EXPECT_EQ(read_text(config_folder() / ".window-state.json.corrupt"), "{\"overlay\": {\"x\": 1");
  EXPECT_TRUE(saved().contains("overlay"));
}

TEST_F(WindowStateTest, AFileThatCannotBeReadIsNeitherUsedNorReplaced) {
  // A folder at the file's path cannot be read, so nothing is restored. Exit does not remove it or
  // write over it.
  fs::create_directories(state_file() / "inside");
  create_program_windows();
  shell_.exit(0);
  EXPECT_TRUE(fs::is_directory(state_file() / "inside"));
  EXPECT_EQ(changes_of("overlay"), std::vector<std::string>{});
}

TEST_F(WindowStateTest, AFifoInPlaceOfTheFileNeitherHoldsWindowCreationNorIsReplaced) {
  // A fifo would block a plain read of the state file.
  const Fifo fifo(state_file());
  // Creating the windows reads the state file, and it must not wait on the fifo.
  ASSERT_TRUE(ends_without_waiting_on(fifo, [&] { create_program_windows(); }));
  EXPECT_EQ(changes_of("overlay"), std::vector<std::string>{});
  Answer saved;
  ASSERT_TRUE(ends_without_waiting_on(fifo, [&] { saved = remote("plugin:window-state|save_window_state"); }));
  EXPECT_EQ(saved, error("command plugin:window-state|save_window_state failed: cannot read .window-state.json: not "
                         "a regular file"));
  // The failed save left the fifo in place.
  EXPECT_TRUE(fs::is_fifo(state_file()));
}

TEST_F(WindowStateTest, AFileOverTheBoundRestoresNothingAndIsKeptAside) {
  const json entry = {{"x", 70}, {"y", 80}};
  const std::string large =
      json({{"overlay", entry}}).dump() + std::string(plugin_files::kMaxFileBytes, ' ');  // valid JSON, too large
  write_text(state_file(), large);
  create_program_windows();
  EXPECT_EQ(changes_of("overlay"), std::vector<std::string>{});
  ASSERT_TRUE(shell_.close("overlay"));
  // On the first write the whole oversized file is set aside, byte for byte.
  EXPECT_EQ(fs::file_size(config_folder() / ".window-state.json.corrupt"), large.size());
  EXPECT_TRUE(saved().contains("overlay"));
}

TEST_F(WindowStateTest, PagesSaveAndRestoreTheKindsTheyAskFor) {
  create_program_windows();
  ASSERT_TRUE(shell_.set_position("overlay", {7, 8}));
  // Asking for the position kind alone records only x and y, for both windows that are not
  // excluded.
  EXPECT_EQ(remote("plugin:window-state|save_window_state", {{"flags", flags::kPosition}}), Answer(json(nullptr)));
  EXPECT_EQ(saved(), json({{"overlay", {{"x", 7.0}, {"y", 8.0}}}, {"preloader", {{"x", 0.0}, {"y", 0.0}}}}));
  EXPECT_EQ(remote("plugin:window-state|save_window_state"), Answer(json(nullptr)));
  // With no flags every kind is written: width, height, x, y and the four flags make 8.
  EXPECT_EQ(saved()["overlay"].size(), 8u);

  // A page may ask for visibility, which creation leaves alone.
  write_text(state_file(), R"({"overlay": {"visible": true, "x": 70, "y": 80}})");
  // Asking only for visibility shows the overlay but leaves its position at 7,8.
  EXPECT_EQ(remote("plugin:window-state|restore_state", {{"label", "overlay"}, {"flags", flags::kVisible}}),
            Answer(json(nullptr)));
  EXPECT_TRUE(shell_.window("overlay")->visible);
  EXPECT_EQ(shell_.window("overlay")->settings.position, (LogicalPosition{7, 8}));
  // With no flags the position from the file is applied.
  EXPECT_EQ(remote("plugin:window-state|restore_state", {{"label", "overlay"}}), Answer(json(nullptr)));
  EXPECT_EQ(shell_.window("overlay")->settings.position, (LogicalPosition{70, 80}));

  const std::string restore = "command plugin:window-state|restore_state";
  const struct {
    std::string name;
    json args;
    Answer answer;
  } cases[] = {
      {"restore_state", {{"label", "main"}}, error(restore + " failed: window \"main\" is never saved or restored")},
      {"restore_state", {{"label", "nope"}}, error(restore + " failed: window not found: nope")},
      {"restore_state", json::object(), error(restore + ": argument \"label\" is missing")},
      {"restore_state",
       {{"label", "overlay"}, {"flags", 64}},
       error(restore + ": argument \"flags\" is invalid: expected a bit set of the kinds, from 0 to 63")},
      {"save_window_state",
       {{"flags", -1}},
       error("command plugin:window-state|save_window_state: argument \"flags\" is invalid: expected a whole number "
             "from 0 to 4294967295")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(remote("plugin:window-state|" + c.name, c.args), c.answer) << c.name << " " << c.args;

  // No page may ask for the file's name, but the plug-in knows it.
  shell_.set_access_check([](auto...) -> Status { return {}; });
  EXPECT_EQ(own("plugin:window-state|filename"), Answer(json(".window-state.json")));
}

}  // namespace
}  // namespace fairwind::plugin_test
