#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/plugins.hpp"
#include "app/run_program.hpp"
#include "app/setup.hpp"
#include "log/log.hpp"
#include "platform/headless/headless_shell.hpp"

namespace fairwind {
namespace {

// The real set-up, but without the match watcher: it would scan this
// machine's processes for a League client while other suites run theirs.
StartOptions without_watcher() {
  StartOptions options;
  // The plug-ins' services get no folders of this machine's user.
  options.plugin_environment = [] { return PluginEnvironment{}; };
  options.setup = [](Shell& shell, SharedStateHandle state) {
    SetupOptions setup;
    setup.start_watcher = [](Shell&, SharedStateHandle) {};
    return setup_app_with(shell, std::move(state), setup);
  };
  return options;
}

TEST(StartupTest, AssemblesTheShellInOrderAndEndsWithTheLoopsCode) {
  auto shell = std::make_shared<HeadlessShell>();
  HeadlessBuilder builder(shell);
  // Stand-in for the tray's quit entry: main-thread work that runs once the
  // loop does.
  bool ran_in_loop = false;
  ASSERT_TRUE(shell->post_main([&] {
    ran_in_loop = true;
    shell->exit(0);
  }));
  StartOptions options = without_watcher();
  SharedStateHandle setup_state;
  options.setup = [&setup_state, setup = options.setup](Shell& shell, SharedStateHandle state) {
    setup_state = state;
    return setup(shell, std::move(state));
  };
  const int code = start_program(builder, std::move(options));
  EXPECT_TRUE(ran_in_loop);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(builder.steps(), (std::vector<std::string>{"invoke-handler", "setup", "plugins", "build"}));
  // Every plug-in that start-up lists has its service in the shell.
  for (const auto& plugin : program_plugins())
    EXPECT_TRUE(shell->plugin_host().commands.find(plugin.name)) << plugin.name;
  // The set-up step ran once the loop started: its first window exists.
  const auto journal = shell->journal();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "create_window preloader"), journal.end());
  ASSERT_TRUE(setup_state);
  EXPECT_TRUE(setup_state->read([](const AppState& s) { return s.overlay_enabled; }));
}

TEST(StartupTest, PluginSettings) {
  const auto plugins = program_plugins();
  ASSERT_EQ(plugins.size(), 7u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(plugins[i].settings.is_null()) << plugins[i].name;
  EXPECT_EQ(plugins[5].settings.dump(), R"({"args":["--minimized"]})");
  EXPECT_EQ(plugins[6].settings.dump(),
            R"({"denylist":["main"],"filename":".window-state.json","stateFlags":["size","position",)"
            R"("maximized","visible","decorations","fullscreen"]})");
}

TEST(StartupTest, ExitCodeOfTheLoopIsReturned) {
  auto shell = std::make_shared<HeadlessShell>();
  HeadlessBuilder builder(shell);
  shell->exit(3);
  EXPECT_EQ(start_program(builder, without_watcher()), 3);
}

using StartupDeathTest = ::testing::Test;

TEST(StartupDeathTest, ABuildFailureIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        HeadlessBuilder builder;
        builder.fail_build("no display");
        start_program(builder, without_watcher());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101), "^error running Fairwind: no display\n$");
}

TEST(StartupDeathTest, EndingWhileWorkersRunNeitherCrashesNorHangs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        log::init({log::parse_filter("info"), log::Style::Never});
        std::atomic<bool> running{false};
        for (int i = 0; i < 4; ++i) {
          std::thread([&running] {
            running = true;
            while (true) log::info("fairwind_desktop::lcu::watcher", "turn");
          }).detach();
        }
        while (!running) std::this_thread::yield();
        end_process(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fairwind
