/*
 * Checks how window URLs are built from a base, which fixed settings the preloader, main and
 * overlay windows get, and the timed sequence after the preloader reports ready. The fixture runs
 * the full set-up on a headless shell with no watcher and no roaming folder. Tests then emit
 * "preloader:ready", run the queued tasks and move the shell's clock forward. Results are read
 * from the windows, from counts of journal entries and from the log records after the base URL
 * line.
 */
#include "app/windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/setup.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using namespace std::chrono_literals;
using LogCapture = test::CapturedLog;
using LogRecord = test::CapturedRecord;
using Level = log::Level;

// The main URL keeps the base unchanged, trailing slashes included. For the routes, all trailing
// slashes are dropped before "/preloader" or "/overlay" is added.
TEST(WindowUrlsTest, RoutesAreAppendedWithoutADoubledSlash) {
  const struct {
    const char* base;
    WindowUrls urls;
  } cases[] = {
      {"https://test.fairwind-cup.gg",
       {"https://test.fairwind-cup.gg", "https://test.fairwind-cup.gg/preloader",
        "https://test.fairwind-cup.gg/overlay"}},
      {"https://test.fairwind-cup.gg///",
       {"https://test.fairwind-cup.gg///", "https://test.fairwind-cup.gg/preloader",
        "https://test.fairwind-cup.gg/overlay"}},
      {"http://127.0.0.1:8080/app/",
       {"http://127.0.0.1:8080/app/", "http://127.0.0.1:8080/app/preloader", "http://127.0.0.1:8080/app/overlay"}},
  };
  for (const auto& c : cases) {
    const auto urls = make_window_urls(c.base);
    EXPECT_EQ(urls.main, c.urls.main);
    EXPECT_EQ(urls.preloader, c.urls.preloader);
    EXPECT_EQ(urls.overlay, c.urls.overlay);
  }
}

// All three windows are undecorated and none skips the taskbar in its settings. The overlay's size
// is the one passed in, and only the overlay is transparent and always on top.
TEST(WindowSettingsTest, TheThreeWindows) {
  const auto preloader = preloader_window_settings("p");
  const auto main = main_window_settings("m");
  const auto overlay = overlay_window_settings("o", {2560, 1440});
  const struct {
    const WindowSettings& s;
    const char* label;
    const char* title;
    LogicalSize size;
    std::optional<LogicalSize> min;
    std::optional<LogicalPosition> position;
    bool resizable, visible, transparent, on_top;
  } cases[] = {
      {preloader, "preloader", "Fairwind", {400, 300}, std::nullopt, std::nullopt, false, true, false, false},
      {main, "main", "Fairwind", {1280, 800}, LogicalSize{1280, 800}, std::nullopt, true, false, false, false},
      {overlay, "overlay", "", {2560, 1440}, std::nullopt, LogicalPosition{0, 0}, false, false, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.s.label, c.label);
    EXPECT_EQ(c.s.title, c.title) << c.label;
    EXPECT_EQ(c.s.inner_size, c.size) << c.label;
    EXPECT_EQ(c.s.min_inner_size, c.min) << c.label;
    EXPECT_EQ(c.s.position, c.position) << c.label;
    EXPECT_EQ(c.s.resizable, c.resizable) << c.label;
    EXPECT_FALSE(c.s.decorations) << c.label;
    EXPECT_EQ(c.s.visible, c.visible) << c.label;
    EXPECT_EQ(c.s.transparent, c.transparent) << c.label;
    EXPECT_EQ(c.s.always_on_top, c.on_top) << c.label;
    EXPECT_FALSE(c.s.skip_taskbar) << c.label;
  }
}

class WindowSequenceTest : public ::testing::Test {
 protected:
  // The base has no trailing slash, so main's URL equals it exactly.
  void SetUp() override {
    options_.base_url = "http://127.0.0.1:9";
    options_.folders = &no_folders_;
    options_.start_watcher = [](Shell&, SharedStateHandle) {};
    // The whole set-up runs here, so each test starts with the preloader open and listening for
    // "preloader:ready".
    ASSERT_TRUE(setup_app_with(shell_, make_shared_state(), options_));
  }

  // The ready handler's work is queued, so run_tasks is needed before anything shows up.
  void ready() {
    shell_.emit_from_page("preloader:ready", nullptr);
    shell_.run_tasks();
  }

  std::size_t count(std::string_view entry) const {
    const auto journal = shell_.journal();
    return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), entry));
  }

  // Expects at least one record, because the first one (the base URL line) is erased unchecked.
  std::vector<LogRecord> logs_after_setup() const {
    auto records = logs_.records();
    records.erase(records.begin());  // the base URL line
    return records;
  }

  // options_ keeps a pointer to no_folders_, which is declared earlier and so outlives it.
  struct NoFolders final : KnownFolders {
    std::optional<std::filesystem::path> roaming_app_data() const override { return std::nullopt; }
  } no_folders_;
  LogCapture logs_;
  SetupOptions options_;
  HeadlessShell shell_;
};

TEST_F(WindowSequenceTest, ReadyOpensMainClosesThePreloaderAndMakesTheOverlay) {
  ready();
  auto main = shell_.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->settings.url, "http://127.0.0.1:9");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_TRUE(shell_.has_window("preloader"));

  // The preloader closes exactly 150 ms after ready: at 149 ms it is still there.
  shell_.advance(149ms);
  EXPECT_TRUE(shell_.has_window("preloader"));
  shell_.advance(1ms);
  EXPECT_FALSE(shell_.has_window("preloader"));

  // The overlay appears 1200 ms after ready (150 + 1049 ms is too early). The fixture sets no work
  // area or monitor, so it gets the 1920x1080 fallback.
  shell_.advance(1049ms);
  EXPECT_FALSE(shell_.has_window("overlay"));
  shell_.advance(1ms);
  auto overlay = shell_.window("overlay");
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->settings.url, "http://127.0.0.1:9/overlay");
  EXPECT_EQ(overlay->settings.inner_size, (LogicalSize{1920, 1080}));
  EXPECT_FALSE(overlay->visible);
  EXPECT_TRUE(overlay->ignore_cursor_events);
  EXPECT_TRUE(overlay->skip_taskbar);

  const std::vector<LogRecord> expected{{Level::Info, "fairwind_desktop", "Overlay: создание окна, размер 1920x1080"}};
  EXPECT_EQ(logs_after_setup(), expected);
}

// The second ready tries to create main again and logs the "already exists" error. No second
// overlay is made and no second preloader close happens.
TEST_F(WindowSequenceTest, ASecondReadyFailsToCreateMainAgainAndMakesNoSecondOverlay) {
  ready();
  shell_.advance(2s);
  ready();
  shell_.advance(5s);
  EXPECT_EQ(count("create_window main"), 2u);
  EXPECT_EQ(count("create_window overlay"), 1u);
  EXPECT_EQ(count("close preloader"), 1u);
  const std::vector<LogRecord> expected{
      {Level::Info, "fairwind_desktop", "Overlay: создание окна, размер 1920x1080"},
      {Level::Error, "fairwind_desktop", "Failed to create main window: a window with label `main` already exists"}};
  EXPECT_EQ(logs_after_setup(), expected);
}

TEST_F(WindowSequenceTest, WithoutReadyNothingFollowsThePreloader) {
  shell_.advance(60s);
  EXPECT_TRUE(shell_.has_window("preloader"));
  EXPECT_FALSE(shell_.has_window("main"));
  EXPECT_FALSE(shell_.has_window("overlay"));
}

// The size line tells the size the overlay is given: the work area where the
// shell knows it (the shell lays the overlay over it), else the main
// window's monitor, else 1920x1080.
TEST_F(WindowSequenceTest, TheOverlayTakesTheWorkAreaOrTheMainMonitorsPhysicalSizeOrFallsBack) {
  // The work area wins over the monitor. A 1.5-scaled 2560x1440 monitor still gives 2560x1440, not
  // a size divided by the scale. A failed monitor query falls back even though a monitor is set.
  const struct {
    const char* name;
    std::optional<LogicalSize> work_area;
    std::optional<MonitorInfo> monitor;
    bool query_fails;
    LogicalSize size;
    const char* log;
  } cases[] = {
      {"work area below a panel",
       LogicalSize{1600, 868},
       MonitorInfo{1600, 900, 1.0},
       false,
       {1600, 868},
       "Overlay: создание окна, размер 1600x868"},
      {"work area, no monitor",
       LogicalSize{1280, 1024},
       std::nullopt,
       false,
       {1280, 1024},
       "Overlay: создание окна, размер 1280x1024"},
      {"scaled monitor",
       std::nullopt,
       MonitorInfo{2560, 1440, 1.5},
       false,
       {2560, 1440},
       "Overlay: создание окна, размер 2560x1440"},
      {"no monitor", std::nullopt, std::nullopt, false, {1920, 1080}, "Overlay: создание окна, размер 1920x1080"},
      {"query fails",
       std::nullopt,
       MonitorInfo{2560, 1440, 1.0},
       true,
       {1920, 1080},
       "Overlay: создание окна, размер 1920x1080"},
  };
  for (const auto& c : cases) {
    HeadlessShell shell;
    LogCapture logs;
    WindowSettings main = main_window_settings("m");
    ASSERT_TRUE(shell.create_window(main));
    shell.set_work_area(c.work_area);
    shell.set_monitor("main", c.monitor);
    if (c.query_fails) shell.fail("current_monitor", "gone");
    create_overlay_window(shell, "o");
    ASSERT_TRUE(shell.window("overlay")) << c.name;
    EXPECT_EQ(shell.window("overlay")->settings.inner_size, c.size) << c.name;
    EXPECT_EQ(logs.records().back().message, c.log) << c.name;
  }
  // With no main window to take a monitor from, the fallback constant is used.
  HeadlessShell without_main;
  create_overlay_window(without_main, "o");
  EXPECT_EQ(without_main.window("overlay")->settings.inner_size, kFallbackOverlaySize);
}

// A failed main creation still closes the preloader but stops before show, focus and the overlay.
TEST_F(WindowSequenceTest, MainCreationFailureStopsTheSequenceButThePreloaderStillCloses) {
  shell_.fail("create_window", "no display", "main");
  ready();
  shell_.advance(5s);
  EXPECT_FALSE(shell_.has_window("main"));
  EXPECT_FALSE(shell_.has_window("preloader"));
  EXPECT_FALSE(shell_.has_window("overlay"));
  EXPECT_EQ(count("show main") + count("focus main"), 0u);
  const std::vector<LogRecord> expected{{Level::Error, "fairwind_desktop", "Failed to create main window: no display"}};
  EXPECT_EQ(logs_after_setup(), expected);
}

TEST_F(WindowSequenceTest, OverlayCreationFailureIsSilent) {
  shell_.fail("create_window", "taken", "overlay");
  ready();
  shell_.advance(5s);
  EXPECT_TRUE(shell_.has_window("main"));
  EXPECT_FALSE(shell_.has_window("overlay"));
  EXPECT_EQ(count("set_ignore_cursor_events overlay") + count("set_skip_taskbar overlay"), 0u);
  // The size line is logged before creation, so it appears even though creation fails.
  EXPECT_EQ(logs_after_setup().size(), 1u);  // the size line only
}

TEST_F(WindowSequenceTest, FailuresAfterCreationAreIgnored) {
  for (const char* op : {"show", "focus"}) shell_.fail(op, "boom", "main");
  // set_skip_taskbar is still called after set_ignore_cursor_events fails.
  for (const char* op : {"set_ignore_cursor_events", "set_skip_taskbar"}) shell_.fail(op, "boom", "overlay");
  ready();
  shell_.advance(2s);
  EXPECT_TRUE(shell_.has_window("overlay"));
  EXPECT_EQ(count("set_skip_taskbar overlay"), 1u);
}

TEST_F(WindowSequenceTest, AFailedPreloaderCloseIsLogged) {
  // The close failure is logged, and the preloader stays open.
  shell_.fail("close", "busy", "preloader");
  ready();
  shell_.advance(200ms);
  EXPECT_TRUE(shell_.has_window("preloader"));
  const std::vector<LogRecord> expected{{Level::Error, "fairwind_desktop", "Failed to close preloader: busy"}};
  EXPECT_EQ(logs_after_setup(), expected);
}

TEST_F(WindowSequenceTest, ARefusedPostMakesNoWindow) {
  shell_.fail("post_main", "closing");
  open_main_after_preloader(shell_, "m", "o");  // as the task does, while the loop is closing
  shell_.advance(5s);
  EXPECT_FALSE(shell_.has_window("main"));
  // With posting refused, the close is reported as failing because the loop has stopped, and main
  // is never created.
  const std::vector<LogRecord> expected{
      {Level::Error, "fairwind_desktop", "Failed to close preloader: the event loop has stopped"}};
  EXPECT_EQ(logs_after_setup(), expected);
}

}  // namespace
}  // namespace fairwind
