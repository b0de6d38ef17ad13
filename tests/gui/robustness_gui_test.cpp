// What a player meets when something around the program is off: a back end
// that cannot be reached or fails, a desktop without a tray host, a slow first
// page, the web engine's files beside the stores.
#include <gtk/gtk.h>

#include "gui_harness.hpp"
#include "support/log_capture.hpp"

namespace fairwind::gui {
namespace {

using RobustnessGuiTest = GuiTest;

bool logged(const test::CapturedLog& logs, log::Level level, const std::string& part) {
  for (const auto& record : logs.records())
    if (record.level == level && record.message.find(part) != std::string::npos) return true;
  return false;
}

std::string dump(const test::CapturedLog& logs) {
  std::string out;
  for (const auto& m : logs.messages()) out += m + "\n";
  return out;
}

bool shows_offline_page(LinuxShell& shell, const std::string& label, const std::string& address) {
  const auto page = GuiTest::on_main(shell, [&] { return shell.page_of(label); });
  return page && page->first == "Офлайн режим - Fairwind" && page->second == address;
}

// A loopback port that nothing listens on (until a test starts a server there).
int free_port(Reports& reports) {
  PageServer probe("127.0.0.1", reports);
  return probe.port();
}

TEST_F(RobustnessGuiTest, AnUnreachableBackEndShowsTheOfflinePageAndTheWindowsFollowOnItsOwnOnceItAnswers) {
  test::CapturedLog logs("warn");
  const int port = free_port(reports_);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  RunOptions run;
  run.base_url = origin;
  run.retry = {100ms, 400ms};
  run_program(run, [&](LinuxShell& shell) {
    ASSERT_TRUE(eventually([&] { return shows_offline_page(shell, "preloader", origin + "/preloader"); }))
        << dump(logs);
    EXPECT_TRUE(logged(logs, log::Level::Warn, "Window preloader: the page " + origin + "/preloader did not load"));

    // The back end comes back: the preloader's page loads again by itself
    // and the window sequence goes on.
    PageServer back_end("127.0.0.1", reports_, server_->origin() + "/report", port);
    ASSERT_TRUE(back_end.listening());
    ASSERT_TRUE(reports_.wait_for("preloader:sent-ready")) << reports_.all();
    EXPECT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
  });
}

// While the back end does not answer, each try asks its address and leaves
// the offline page as it is: loading the page and the offline page anew at
// every try woke every process of the program.
TEST_F(RobustnessGuiTest, WhileTheBackEndIsDownTheTriesLeaveTheOfflinePageAsItIs) {
  test::CapturedLog logs("warn");
  const int port = free_port(reports_);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  RunOptions run;
  run.base_url = origin;
  run.retry = {100ms, 200ms};
  run_program(run, [&](LinuxShell& shell) {
    ASSERT_TRUE(eventually([&] { return shows_offline_page(shell, "preloader", origin + "/preloader"); }));
    const std::string mark = "the offline page first shown";
    ASSERT_TRUE(shell.eval("preloader", "document.title = '" + mark + "'"));
    const auto title = [&] { return on_main(shell, [&] { return shell.page_of("preloader").first; }).value_or(""); };
    ASSERT_TRUE(eventually([&] { return title() == mark; }));
    const auto tries = [&] {
      std::size_t n = 0;
      for (const auto& record : logs.records()) n += record.message.find("did not load") != std::string::npos;
      return n;
    };
    const std::size_t before = tries();
    ASSERT_TRUE(eventually([&] { return tries() >= before + 5; })) << dump(logs);
    EXPECT_EQ(title(), mark);

    // Once the address answers, the next try loads the page.
    PageServer back_end("127.0.0.1", reports_, server_->origin() + "/report", port);
    ASSERT_TRUE(back_end.listening());
    ASSERT_TRUE(reports_.wait_for("preloader:sent-ready")) << reports_.all();
  });
}

TEST_F(RobustnessGuiTest, TheRetryControlLoadsThePageAgainAndAServerErrorCountsAsNotLoaded) {
  test::CapturedLog logs("warn");
  const int port = free_port(reports_);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  RunOptions run;
  run.base_url = origin;
  run.retry = {10min, 10min};  // only the player's retry loads it again here
  run_program(run, [&](LinuxShell& shell) {
    const std::string preloader = origin + "/preloader";
    ASSERT_TRUE(eventually([&] { return shows_offline_page(shell, "preloader", preloader); }));

    PageServer back_end("127.0.0.1", reports_, server_->origin() + "/report", port);
    back_end.answer_with(503);
    const auto press_retry = [&] { return shell.eval("preloader", "document.querySelector('a.retry').click()"); };
    ASSERT_TRUE(press_retry());
    ASSERT_TRUE(eventually([&] { return logged(logs, log::Level::Warn, "(503 Service Unavailable)"); }));
    ASSERT_TRUE(eventually([&] { return shows_offline_page(shell, "preloader", preloader); }));
    EXPECT_EQ(reports_.count("preloader:"), 0u);

    back_end.answer_with(200);
    ASSERT_TRUE(press_retry());
    ASSERT_TRUE(reports_.wait_for("preloader:sent-ready")) << reports_.all();
    EXPECT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
  });
}

TEST_F(RobustnessGuiTest, WithoutATrayHostTheProgramSaysSoAndHidingMinimisesTheMainWindow) {
  ASSERT_FALSE(system_tray_running());
  test::CapturedLog logs("warn");
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    EXPECT_TRUE(logged(logs, log::Level::Warn, "No tray host on this desktop"));
    const unsigned long main = window_id(shell, "main");
    const auto minimised = [&] { return wm_state(main).find("_NET_WM_STATE_HIDDEN") != std::string::npos; };
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    ASSERT_FALSE(minimised());
    ASSERT_TRUE(shell.emit("test:run", {{"check", "tray-hide"}}));
    ASSERT_EQ(reports_.wait_for("tray-hide:").value_or("no answer"), "tray-hide:resolved:null");
    // On the task bar, where the player finds it again.
    EXPECT_TRUE(eventually(minimised)) << wm_state(main);
    ASSERT_TRUE(shell.emit("test:run", {{"check", "tray-show"}}));
    ASSERT_EQ(reports_.wait_for("tray-show:").value_or("no answer"), "tray-show:resolved:null");
    EXPECT_TRUE(eventually([&] { return !minimised() && window_info(main)->viewable; }));
  });
}

TEST_F(RobustnessGuiTest, WithATrayHostHidingHidesTheMainWindowAndNothingIsSaid) {
  TrayHost tray;
  ASSERT_TRUE(system_tray_running()) << "trayer did not start";
  test::CapturedLog logs("warn");
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    EXPECT_FALSE(logged(logs, log::Level::Warn, "No tray host"));
    const unsigned long main = window_id(shell, "main");
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    ASSERT_TRUE(shell.emit("test:run", {{"check", "tray-hide"}}));
    ASSERT_EQ(reports_.wait_for("tray-hide:").value_or("no answer"), "tray-hide:resolved:null");
    EXPECT_TRUE(eventually([&] { return window_info(main) && !window_info(main)->viewable; }));
    EXPECT_EQ(wm_state(main).find("_NET_WM_STATE_HIDDEN"), std::string::npos);
  });
}

TEST_F(RobustnessGuiTest, AWindowShowsTheWebAppsBackgroundUntilItsPageHasPainted) {
  server_->hold();
  run_program([&](LinuxShell& shell) {
    const unsigned long preloader = window_id(shell, "preloader");
    ASSERT_TRUE(eventually([&] { return window_info(preloader) && window_info(preloader)->viewable; }));
    const auto centre_colour = [&]() -> std::optional<std::uint32_t> {
      const auto info = window_info(preloader);
      if (!info) return std::nullopt;
      return on_main(shell, [x = info->x + info->width / 2, y = info->y + info->height / 2]() -> std::uint32_t {
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
        if (shot == nullptr) return 0;
        const guchar* p = gdk_pixbuf_get_pixels(shot);
        const std::uint32_t rgb = (p[0] << 16) | (p[1] << 8) | p[2];
        g_object_unref(shot);
        return rgb;
      });
    };
    // While the back end has not answered, the window is the web app's dark
    // background, never a white box.
    std::optional<std::uint32_t> colour;
    EXPECT_TRUE(eventually([&] { return (colour = centre_colour()) == 0x120e22u; }, 5s))
        << std::hex << colour.value_or(0);
    EXPECT_EQ(reports_.count("preloader:"), 0u);
    server_->release();
    EXPECT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
  });
}

TEST_F(RobustnessGuiTest, StoresCannotNameTheWebEnginesFiles) {
  RunOptions run;
  run.plugins = true;
  run_program(run, [&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    ASSERT_TRUE(shell.emit("test:run", {{"check", "store-hsts"}}));
    EXPECT_EQ(reports_.wait_for("store-hsts:").value_or("no answer"), "store-hsts:resolved:null");
    // The page keeps something of its own: the engine writes its files.
    ASSERT_TRUE(shell.eval("main", "localStorage.setItem('seen', '1')"));
  });
  const fs::path data = home_ / "data" / settings::identifier;
  const auto names = [](const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  };
  // The stores' folder holds the stores alone; the engine's files are in a
  // folder of their own.
  EXPECT_EQ(names(data / "stores"), std::vector<std::string>{"hsts-storage.sqlite"});
  EXPECT_EQ(names(data), (std::vector<std::string>{"stores", "web-engine"})) << run_tool("find " + home_.string());
  EXPECT_FALSE(names(data / "web-engine").empty()) << run_tool("find " + home_.string());
}

}  // namespace
}  // namespace fairwind::gui
