/*
 * Checks how set-up reads the update channel from a settings file in the roaming folder, how the
 * XDG config home is chosen, and in what order set-up drives the shell. Set-up runs on a headless
 * shell, which records each call in a journal. The watcher is replaced by a callback that notes
 * the journal length at the moment it starts. Most tests compare that journal, the created
 * windows, the tray and the captured log records with fixed expectations.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/windows.hpp"
#include "context/context.hpp"
#include "fairwind/settings.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using LogCapture = test::CapturedLog;
using LogRecord = test::CapturedRecord;
using Level = log::Level;

// Only a well-formed JSON object whose "desktop-settings" object holds the exact string "test"
// gives "test". Surrounding whitespace and extra keys are allowed. Wrong case, leading spaces,
// non-string values, a wrong nesting level, trailing text, comments, stray leading bytes and empty
// input all fall back to "stable".
TEST(UpdateChannelTest, OnlyTheExactTextTestGivesTest) {
  const struct {
    std::string text;
    const char* channel;
  } cases[] = {
      {R"({"desktop-settings": {"updateChannel": "test"}})", "test"},
      {" \n{\"desktop-settings\":{\"updateChannel\":\"test\",\"other\":1},\"x\":[]}\t", "test"},
      {R"({"desktop-settings": {"updateChannel": "stable"}})", "stable"},
      {R"({"desktop-settings": {"updateChannel": "Test"}})", "stable"},
      {R"({"desktop-settings": {"updateChannel": " test"}})", "stable"},
      {R"({"desktop-settings": {"updateChannel": "beta"}})", "stable"},
      {R"({"desktop-settings": {"updateChannel": 1}})", "stable"},
      {R"({"desktop-settings": {"updateChannel": null}})", "stable"},
      {R"({"desktop-settings": {"updateChannel": ["test"]}})", "stable"},
      {R"({"desktop-settings": {}})", "stable"},
      {R"({"desktop-settings": "test"})", "stable"},
      {R"({"desktop-settings": [{"updateChannel": "test"}]})", "stable"},
      {R"({"updateChannel": "test"})", "stable"},
      {R"([{"desktop-settings": {"updateChannel": "test"}}])", "stable"},
      {"\xEF\xBB\xBF{\"desktop-settings\": {\"updateChannel\": \"test\"}}", "stable"},
      {"{\"desktop-settings\": {\"updateChannel\": \"test\"}, \"n\": \"\xC0\xAF\"}", "stable"},
      {R"({"desktop-settings": {"updateChannel": "test"}} trailing)", "stable"},
      {R"({"desktop-settings": {"updateChannel": "test"}, /* note */ "a": 1})", "stable"},
      {"", "stable"},
      {"\x89PNG\r\n", "stable"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_channel_from_text(c.text), c.channel) << c.text;
}

// Returns a fixed roaming folder. `std::nullopt` stands for a machine that reports no such folder.
class FixedFolders final : public KnownFolders {
 public:
  explicit FixedFolders(std::optional<fs::path> folder) : folder_(std::move(folder)) {}
  std::optional<fs::path> roaming_app_data() const override { return folder_; }

 private:
  std::optional<fs::path> folder_;
};

// A fresh directory for each instance; the process id and the static counter keep the names apart.
// The destructor removes it with everything inside.
class TempFolder {
 public:
  TempFolder()
      : path_(fs::temp_directory_path() /
              ("fairwind-shell-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // The settings file is read only from the identifier's subfolder, not from the roaming folder
  // itself.
  fs::path settings_file() const { return path_ / settings::identifier / "app-settings.json"; }
  void write_settings(std::string_view text) const {
    fs::create_directories(settings_file().parent_path());
    // Binary mode writes the text byte for byte, so the parser sees exactly the bytes of each
    // case.
    std::ofstream(settings_file(), std::ios::binary) << text;
  }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(UpdateChannelTest, TheFileLivesInTheApplicationsFolderOfTheRoamingSettings) {
  TempFolder folder;
  EXPECT_EQ(read_update_channel(FixedFolders(std::nullopt)), "stable");
  EXPECT_EQ(read_update_channel(FixedFolders(folder.path())), "stable");  // no file
  std::ofstream(folder.path() / "app-settings.json") << R"({"desktop-settings": {"updateChannel": "test"}})";
  EXPECT_EQ(read_update_channel(FixedFolders(folder.path())), "stable");  // not in the application's folder
  folder.write_settings(R"({"desktop-settings": {"updateChannel": "test"}})");
  EXPECT_EQ(read_update_channel(FixedFolders(folder.path())), "test");
  fs::remove(folder.settings_file());
  // A directory at the file's path must read as "no channel", not as an error.
  fs::create_directories(folder.settings_file());  // a folder where the file should be
  EXPECT_EQ(read_update_channel(FixedFolders(folder.path())), "stable");
}

TEST(UpdateChannelTest, AFileOverTheBoundOrNotAFileIsNotRead) {
  TempFolder folder;
  const std::string settings = R"({"desktop-settings": {"updateChannel": "test"}})";
  // The file exceeds the bound by exactly the length of `settings`, so the valid JSON at its start
  // is never looked at.
  folder.write_settings(settings + std::string(kMaxSettingsFileBytes, ' '));
  {
    // Nothing is said about a settings file but at the debug level.
    LogCapture log("info");
    EXPECT_EQ(read_update_channel(FixedFolders(folder.path())), "stable");
    EXPECT_EQ(log.records(), std::vector<LogRecord>{});
  }
  {
    LogCapture log("debug");
    EXPECT_EQ(read_update_channel(FixedFolders(folder.path())), "stable");
    // The expected message hard-codes 4194304, so it must change together with
    // kMaxSettingsFileBytes.
    const std::vector<LogRecord> expected{
        {Level::Debug, "fairwind_desktop",
         "the settings file " + folder.settings_file().string() +
             " is not read (larger than 4194304 bytes); the update channel is stable"}};
    EXPECT_EQ(log.records(), expected);
  }

  // A link is followed; a FIFO is not waited on.
  fs::remove(folder.settings_file());
  std::ofstream(folder.path() / "kept-elsewhere.json") << settings;
  fs::create_symlink(folder.path() / "kept-elsewhere.json", folder.settings_file());
  EXPECT_EQ(read_update_channel(FixedFolders(folder.path())), "test");
  fs::remove(folder.settings_file());
  // Nothing ever writes to this FIFO, so a blocking open for reading would hang the test instead
  // of returning "stable".
  ASSERT_EQ(::mkfifo(folder.settings_file().c_str(), 0600), 0);
  EXPECT_EQ(read_update_channel(FixedFolders(folder.path())), "stable");
}

// XDG_CONFIG_HOME is used only when it is non-empty and absolute. Otherwise HOME/.config is used,
// but only if HOME is non-empty and absolute, or else there is no answer. An absolute XDG value is
// used even when HOME is unset.
TEST(KnownFoldersTest, ConfigHomeFollowsTheXdgRule) {
  const struct {
    const char* xdg;
    const char* home;
    std::optional<fs::path> expected;
  } cases[] = {
      {"/x/conf", "/home/u", fs::path("/x/conf")},
      {nullptr, "/home/u", fs::path("/home/u/.config")},
      {"", "/home/u", fs::path("/home/u/.config")},
      {"relative/conf", "/home/u", fs::path("/home/u/.config")},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, "home/u", std::nullopt},
      {"/x/conf", nullptr, fs::path("/x/conf")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(config_home_from(c.xdg, c.home), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

// A reusable set-up harness: no roaming folder, so the channel is "stable", and a watcher callback
// that records instead of starting anything.
struct SetupRun {
  HeadlessShell shell;
  std::vector<std::size_t> watcher_started_at;  // journal length when the watcher started
  SharedStateHandle watcher_state;
  SetupOptions options;
  FixedFolders folders{std::nullopt};

  SetupRun() {
    options.base_url = "http://127.0.0.1:9/";
    options.folders = &folders;
    // The lambda captures `this`, so a SetupRun must stay where it was built and never be copied
    // or moved.
    options.start_watcher = [this](Shell& s, SharedStateHandle state) {
      watcher_started_at.push_back(static_cast<HeadlessShell&>(s).journal().size());
      watcher_state = std::move(state);
    };
  }
  // By default each run gets its own new shared state.
  Status run(SharedStateHandle state = make_shared_state()) { return setup_app_with(shell, std::move(state), options); }
};

TEST(SetupTest, StepsRunInOrder) {
  LogCapture logs;
  SetupRun run;
  auto state = make_shared_state();
  ASSERT_TRUE(run.run(state));
  EXPECT_EQ(run.shell.journal(),
            (std::vector<std::string>{"create_window preloader", "center preloader", "listen preloader:ready",
                                      "create_tray", "register_global_shortcut F11"}));
  // A journal length of 4 means the watcher started after create_tray and before the F11
  // registration.
  EXPECT_EQ(run.watcher_started_at, std::vector<std::size_t>{4});
  EXPECT_EQ(run.watcher_state, state);
  const std::vector<LogRecord> expected_logs{
      {Level::Info, "fairwind_desktop", "Base URL: http://127.0.0.1:9/ (channel: stable)"}};
  EXPECT_EQ(logs.records(), expected_logs);

  const auto preloader = run.shell.window("preloader");
  ASSERT_TRUE(preloader);
  EXPECT_EQ(preloader->settings.url, "http://127.0.0.1:9/preloader");
  EXPECT_TRUE(preloader->visible);
  EXPECT_TRUE(preloader->centered);

  const auto tray = run.shell.tray();
  ASSERT_TRUE(tray && tray->icon);
  EXPECT_EQ(tray->icon->width, 32u);
  // 4096 bytes for a width of 32 at 4 bytes per pixel (as in the 1×1 image of size 4 below) means
  // 32 rows.
  EXPECT_EQ(tray->icon->size, 4096u);
  EXPECT_EQ(tray->tooltip, "Fairwind");
  ASSERT_EQ(tray->menu.size(), 2u);
  EXPECT_EQ(tray->menu[0].id, "tray-open");
  EXPECT_EQ(tray->menu[0].text, "Открыть");
  EXPECT_EQ(tray->menu[1].id, "tray-quit");
  EXPECT_EQ(tray->menu[1].text, "Выход");
  EXPECT_TRUE(tray->menu[0].enabled && tray->menu[1].enabled);
  // Left clicks go to the icon handler rather than opening the menu.
  EXPECT_FALSE(tray->menu_on_left_click);

  const auto shortcuts = run.shell.shortcuts();
  ASSERT_EQ(shortcuts.size(), 1u);
  EXPECT_EQ(shortcuts[0].first, (Shortcut{0, "F11"}));
}

TEST(SetupTest, TheChannelReachesOnlyTheLogLineAndTheDefaultOriginIsTheTestBackEnd) {
  LogCapture logs;
  TempFolder folder;
  folder.write_settings(R"({"desktop-settings": {"updateChannel": "test"}})");
  SetupRun run;
  run.folders = FixedFolders(folder.path());
  // With an empty base URL the test back end is the origin, even though the channel read from the
  // file is "test".
  run.options.base_url.clear();
  ASSERT_TRUE(run.run());
  const std::string origin = settings::test_backend_origin;
  EXPECT_EQ(logs.records().at(0).message, "Base URL: " + origin + " (channel: test)");
  EXPECT_EQ(run.shell.window("preloader")->settings.url, origin + "/preloader");
}

TEST(SetupTest, AStrayMainWindowIsClosedFirst) {
  SetupRun run;
  WindowSettings stray;
  stray.label = "main";
  ASSERT_TRUE(run.shell.create_window(stray));
  // Closing the stray window fails, yet set-up still succeeds.
  run.shell.fail("close", "ignored", "main");
  ASSERT_TRUE(run.run());
  // Entry 0 is the test's own create_window, so the close is the first thing set-up does.
  EXPECT_EQ(run.shell.journal().at(1), "close main");
}

TEST(SetupTest, FailuresEitherEndSetUpOrAreLoggedAndPassed) {
  struct Case {
    const char* op;
    bool fatal;
    bool watcher_started;
    std::vector<LogRecord> extra_logs;
  };
  // Window and tray creation failures end set-up, carrying the shell's message, and the watcher is
  // never started. Centre and shortcut failures become warnings and set-up goes on.
  const Case cases[] = {
      {"create_window", true, false, {}},
      {"center", false, true, {{Level::Warn, "fairwind_desktop", "Preloader center failed: boom"}}},
      {"create_tray", true, false, {}},
      {"register_global_shortcut",
       false,
       true,
       {{Level::Warn, "fairwind_desktop", "Failed to register F11 global shortcut: boom"}}},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    SetupRun run;
    run.shell.fail(c.op, "boom");
    auto status = run.run();
    EXPECT_EQ(status.has_value(), !c.fatal) << c.op;
    if (c.fatal) {
      EXPECT_EQ(status.error(), "boom");
    }
    EXPECT_EQ(run.watcher_started_at.size(), c.watcher_started ? 1u : 0u) << c.op;
    auto records = logs.records();
    ASSERT_FALSE(records.empty());
    // The first record is the base URL line, which is logged even when the first step fails, so
    // each case compares only what follows it.
    EXPECT_EQ(std::vector<LogRecord>(records.begin() + 1, records.end()), c.extra_logs) << c.op;
  }
}

TEST(SetupTest, ADesktopWithoutTrayHostIsReportedWithAWarning) {
  for (const bool host : {true, false}) {
    LogCapture logs;
    SetupRun run;
    // A missing tray host is reported as a warning, and set-up still succeeds.
    run.shell.set_tray_host(host);
    ASSERT_TRUE(run.run());
    std::vector<LogRecord> expected{
        {Level::Info, "fairwind_desktop", "Base URL: http://127.0.0.1:9/ (channel: stable)"}};
    if (!host)
      expected.push_back({Level::Warn, "fairwind_desktop",
                          "No tray host on this desktop: the tray icon is not shown, and hiding the main window "
                          "minimises it instead"});
    EXPECT_EQ(logs.records(), expected) << host;
  }
}

TEST(SetupTest, TheDefaultTrayPictureIsTheWindowIcon) {
  SetupRun run;
  ASSERT_TRUE(run.run());
  // Without a tray_icon option the tray reuses the default window icon's pixels; a given image is
  // used as it is.
  EXPECT_EQ(run.shell.tray()->icon->pixels, default_window_icon().pixels);
  SetupRun other;
  const std::uint8_t pixel[4] = {1, 2, 3, 4};
  other.options.tray_icon = RgbaImage{1, 1, pixel, 4};
  ASSERT_TRUE(other.run());
  EXPECT_EQ(other.shell.tray()->icon->width, 1u);
}

}  // namespace
}  // namespace fairwind
