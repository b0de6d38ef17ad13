// The shell's own command groups driven from real pages, checked against what
// the X server and the window manager report.
#include "app/tray.hpp"
#include "gui_harness.hpp"

namespace fairwind::gui {
namespace {

using nlohmann::json;

// Calls functions of `window.fairwind` in a window's page and collects their
// answers, which the page sends back as an event.
class PageDriver {
 public:
  explicit PageDriver(LinuxShell& shell) : shell_(shell) {
    listener_ = shell_.listen("test:answer", [this](const json& answer) {
      {
        std::lock_guard lock(mutex_);
        answers_[answer.value("id", 0)] = answer;
      }
      changed_.notify_all();
    });
  }
  ~PageDriver() { shell_.unlisten(listener_); }

  // {"ok", "value" or "error", "protocol", "href"} of `fairwind.<function>(args)`.
  json call(const std::string& function, const json& args = json::object(), const std::string& label = "main",
            std::chrono::milliseconds timeout = 10s) {
    const int id = ++next_;
    const std::string script =
        "(async () => { const r = { id: " + std::to_string(id) +
        ", protocol: location.protocol, href: location.href }; try { r.value = await window.fairwind." + function +
        "(" + args.dump(-1, ' ', true) +
        "); r.ok = true; } catch (e) { r.ok = false; r.error = String(e); }"
        " window.fairwind.event.emit('test:answer', r); })();";
    if (!shell_.eval(label, script)) return {{"ok", false}, {"error", "eval failed"}};
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return answers_.contains(id); }))
      return {{"ok", false}, {"error", "no answer to " + function}};
    return answers_[id];
  }

  // The value of a call that must succeed.
  json value(const std::string& function, const json& args = json::object(), const std::string& label = "main") {
    const json answer = call(function, args, label);
    EXPECT_TRUE(answer.value("ok", false)) << function << ": " << answer.dump();
    return answer.value("value", json());
  }

  // The rejection text of a call that must fail.
  std::string error(const std::string& function, const json& args = json::object()) {
    const json answer = call(function, args);
    EXPECT_FALSE(answer.value("ok", true)) << function << ": " << answer.dump();
    return answer.value("error", "");
  }

 private:
  LinuxShell& shell_;
  ListenerId listener_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, json> answers_;
  std::atomic<int> next_{0};
};

// The frame extents (left, right, top, bottom) the window manager set.
std::array<int, 4> frame_extents(unsigned long id) {
  std::array<int, 4> extents{};
  const std::string text = run_tool("xprop -id " + std::to_string(id) + " _NET_FRAME_EXTENTS");
  const auto at = text.find('=');
  if (at != std::string::npos)
    std::sscanf(text.c_str() + at + 1, " %d, %d, %d, %d", &extents[0], &extents[1], &extents[2], &extents[3]);
  return extents;
}

bool has_state(unsigned long id, const std::string& atom) { return wm_state(id).find(atom) != std::string::npos; }

json position(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int width, int height) { return {{"width", width}, {"height", height}}; }

// Navigates the main window to the application's own origin and waits until
// its page answers from there.
void open_own_page(LinuxShell& shell, PageDriver& page) {
  ASSERT_TRUE(shell.eval("main", "location.href = 'fairwind://localhost/index.html'"));
  ASSERT_TRUE(eventually([&] { return page.call("app.name", {}, "main", 1s).value("protocol", "") == "fairwind:"; }));
}

using BuiltinCommandsGuiTest = GuiTest;

TEST_F(BuiltinCommandsGuiTest, WindowCommandsFromTheOwnOriginAgreeWithTheXServer) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const unsigned long main = window_id(shell, "main");
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    PageDriver page(shell);
    // The overlay comes a moment after the main window.
    ASSERT_TRUE(eventually([&] { return shell.has_window("overlay"); }));

    // A page of the web app's origins may use the window commands except the
    // two kept for the program's own pages.
    const auto remote_size = page.value("window.innerSize");
    EXPECT_EQ(remote_size, size(window_info(main)->width, window_info(main)->height));
    EXPECT_EQ(page.error("window.setTitle", {{"value", "x"}}), "Command plugin:window|set_title not allowed by ACL");
    EXPECT_EQ(page.error("window.setIgnoreCursorEvents", {{"value", true}}),
              "Command plugin:window|set_ignore_cursor_events not allowed by ACL");

    open_own_page(shell, page);

    // Geometry, as the X server has it.
    const auto info = *window_info(main);
    const auto [left, right, top, bottom] = frame_extents(main);
    // The main window draws its own title bar: the window manager adds no
    // frame, and the page says so.
    const bool framed = left + right + top + bottom > 0;
    EXPECT_EQ(page.value("window.isDecorated"), framed);
    EXPECT_EQ(page.value("window.scaleFactor"), 1.0);
    EXPECT_EQ(page.value("window.innerSize"), size(info.width, info.height));
    EXPECT_EQ(page.value("window.innerPosition"), position(info.x, info.y));
    EXPECT_EQ(page.value("window.outerSize"), size(info.width + left + right, info.height + top + bottom));
    EXPECT_EQ(page.value("window.outerPosition"), position(info.x - left, info.y - top));
    EXPECT_EQ(page.value("webview.webviewSize"), size(info.width, info.height));
    EXPECT_EQ(page.value("webview.webviewPosition"), position(0, 0));

    ASSERT_EQ(page.value("window.setSize", {{"width", 1400}, {"height", 900}}), nullptr);
    EXPECT_TRUE(eventually([&] { return window_info(main)->width == 1400 && window_info(main)->height == 900; }));
    EXPECT_EQ(page.value("window.innerSize"), size(1400, 900));
    EXPECT_EQ(page.error("window.setSize", {{"width", 0}, {"height", 900}}),
              "command plugin:window|set_size: argument \"width\" is invalid: expected physical pixels from 1 to "
              "65535");
    EXPECT_EQ(page.error("window.setSize", {{"width", 1400}}),
              "command plugin:window|set_size: argument \"height\" is missing");

    ASSERT_EQ(page.value("window.setTitle", {{"value", "Турнир — матч 3"}}), nullptr);
    EXPECT_NE(run_tool("xprop -id " + std::to_string(main) + " _NET_WM_NAME").find("\"Турнир — матч 3\""),
              std::string::npos);
    EXPECT_EQ(page.value("window.title"), "Турнир — матч 3");

    // States, each seen by the window manager and then by the page.
    const struct {
      const char* command;
      const char* atom;
      bool present;
      const char* query;
    } states[] = {
        {"window.maximize", "_NET_WM_STATE_MAXIMIZED_HORZ", true, "window.isMaximized"},
        {"window.toggleMaximize", "_NET_WM_STATE_MAXIMIZED_HORZ", false, "window.isMaximized"},
        {"window.internalToggleMaximize", "_NET_WM_STATE_MAXIMIZED_VERT", true, "window.isMaximized"},
        {"window.internalToggleMaximize", "_NET_WM_STATE_MAXIMIZED_VERT", false, "window.isMaximized"},
    };
    for (const auto& s : states) {
      SCOPED_TRACE(s.command);
      ASSERT_EQ(page.value(s.command), nullptr);
      EXPECT_TRUE(eventually([&] { return has_state(main, s.atom) == s.present; })) << wm_state(main);
      EXPECT_TRUE(eventually([&] { return page.value(s.query) == s.present; }));
    }

    // Full screen from the page and from F11 is one state.
    ASSERT_EQ(page.value("window.setFullscreen", {{"value", true}}), nullptr);
    EXPECT_TRUE(eventually([&] { return has_state(main, "_NET_WM_STATE_FULLSCREEN"); }));
    EXPECT_TRUE(eventually([&] { return page.value("window.isFullscreen") == true; }));
    run_tool("xdotool key F11");
    EXPECT_TRUE(eventually([&] { return !has_state(main, "_NET_WM_STATE_FULLSCREEN"); }));
    EXPECT_TRUE(eventually([&] { return page.value("window.isFullscreen") == false; }));
    run_tool("xdotool key F11");
    EXPECT_TRUE(eventually([&] { return page.value("window.isFullscreen") == true; }));
    ASSERT_EQ(page.value("window.setFullscreen", {{"value", false}}), nullptr);
    EXPECT_TRUE(eventually([&] { return !has_state(main, "_NET_WM_STATE_FULLSCREEN"); }));
    EXPECT_EQ(page.error("window.setFullscreen", {{"value", "yes"}}),
              "command plugin:window|set_fullscreen: argument \"value\" is invalid: expected true or false");

    const auto flags = [&] {
      return json::array({page.value("window.isVisible"), page.value("window.isResizable"),
                          page.value("window.isMaximizable"), page.value("window.isMinimizable"),
                          page.value("window.isClosable"), page.value("window.isEnabled")});
    };
    EXPECT_EQ(flags(), json::array({true, true, true, true, true, true}));
    const json theme = page.value("window.theme");
    EXPECT_TRUE(theme == "light" || theme == "dark") << theme;

    // Monitors and the pointer, as the X server has them.
    const std::string screen = run_tool("xdotool getdisplaygeometry");
    int screen_width = 0;
    int screen_height = 0;
    std::sscanf(screen.c_str(), "%d %d", &screen_width, &screen_height);
    std::array<int, 4> work{};
    std::sscanf(run_tool("xprop -root _NET_WORKAREA").c_str(), "_NET_WORKAREA(CARDINAL) = %d, %d, %d, %d", &work[0],
                &work[1], &work[2], &work[3]);
    const json monitors = page.value("window.availableMonitors");
    ASSERT_EQ(monitors.size(), 1u) << monitors.dump();
    EXPECT_EQ(monitors[0]["position"], position(0, 0));
    EXPECT_EQ(monitors[0]["size"], size(screen_width, screen_height));
    EXPECT_EQ(monitors[0]["workArea"],
              json({{"position", position(work[0], work[1])}, {"size", size(work[2], work[3])}}));
    EXPECT_EQ(monitors[0]["scaleFactor"], 1.0);
    EXPECT_EQ(page.value("window.primaryMonitor"), monitors[0]);
    EXPECT_EQ(page.value("window.currentMonitor"), monitors[0]);
    EXPECT_EQ(page.value("window.monitorFromPoint", {{"x", 100}, {"y", 200.5}}), monitors[0]);
    EXPECT_EQ(page.value("window.monitorFromPoint", {{"x", screen_width}, {"y", 0}}), nullptr);
    run_tool("xdotool mousemove 321 234");
    EXPECT_EQ(page.value("window.cursorPosition"), position(321, 234));

    const json windows = page.value("window.getAllWindows");
    EXPECT_TRUE(windows.is_array() && std::find(windows.begin(), windows.end(), "main") != windows.end() &&
                std::find(windows.begin(), windows.end(), "overlay") != windows.end())
        << windows.dump();
    const json webviews = page.value("webview.getAllWebviews");
    EXPECT_EQ(webviews.size(), windows.size());
    EXPECT_NE(std::find(webviews.begin(), webviews.end(), json{{"label", "overlay"}, {"windowLabel", "overlay"}}),
              webviews.end())
        << webviews.dump();
    EXPECT_EQ(page.error("webview.internalToggleDevtools"),
              "command plugin:webview|internal_toggle_devtools failed: the developer tools are not available in this "
              "build");
    EXPECT_EQ(page.error("window.innerSize", {{"label", "settings"}}), "window not found: settings");
    EXPECT_EQ(page.error("window.innerSize", {{"label", 5}}),
              "command plugin:window|inner_size: argument \"label\" is invalid: expected a text");

    // Another window by its label.
    const unsigned long overlay = window_id(shell, "overlay");
    ASSERT_EQ(page.value("window.isVisible", {{"label", "overlay"}}), window_info(overlay)->viewable);

    // Minimized, hidden, shown; the tray's "Открыть" brings the main window
    // back after the page closed it.
    ASSERT_EQ(page.value("window.minimize"), nullptr);
    EXPECT_TRUE(eventually([&] { return has_state(main, "_NET_WM_STATE_HIDDEN"); })) << wm_state(main);
    EXPECT_TRUE(eventually([&] { return page.value("window.isMinimized") == true; }));
    on_tray_menu_event(shell, kTrayOpenId);
    EXPECT_TRUE(eventually([&] { return !has_state(main, "_NET_WM_STATE_HIDDEN"); }));
    // No tray host runs here: the page's hide and close of main minimise it,
    // since nothing else could bring a hidden main window back.
    ASSERT_FALSE(shell.has_tray_host());
    ASSERT_EQ(page.value("window.hide"), nullptr);
    EXPECT_TRUE(eventually([&] { return has_state(main, "_NET_WM_STATE_HIDDEN"); })) << wm_state(main);
    on_tray_menu_event(shell, kTrayOpenId);
    EXPECT_TRUE(eventually([&] { return !has_state(main, "_NET_WM_STATE_HIDDEN") && window_info(main)->viewable; }));
    ASSERT_EQ(page.value("window.close"), nullptr);
    EXPECT_TRUE(eventually([&] { return has_state(main, "_NET_WM_STATE_HIDDEN"); })) << wm_state(main);
    EXPECT_TRUE(shell.has_window("main"));
    on_tray_menu_event(shell, kTrayOpenId);
    EXPECT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));

    // Closing another window closes it.
    ASSERT_EQ(page.value("window.close", {{"label", "overlay"}}), nullptr);
    EXPECT_TRUE(eventually([&] { return !window_info(overlay); }));
    EXPECT_EQ(page.error("window.close", {{"label", "overlay"}}), "window not found: overlay");
  });
}

TEST_F(BuiltinCommandsGuiTest, PagesDragAndClickThroughTheirWindowAndOtherOriginsAreRefused) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const unsigned long main = window_id(shell, "main");
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    PageDriver page(shell);

    // A page of another origin never gets into a program window (the link
    // goes to the player's browser), so it cannot reach any group; the
    // access rule's refusals of other origins are covered without a display.
    ASSERT_TRUE(on_main(shell, [&shell] {
      shell.set_uri_opener([](std::string_view) -> Status { return {}; });
      return true;
    }));
    ASSERT_TRUE(shell.eval("main", "location.href = '" + foreign_->origin() + "/foreign'"));

    open_own_page(shell, page);
    EXPECT_EQ(page.value("app.version"), "1.6.10");
    EXPECT_EQ(page.value("app.identifier"), "gg.fairwind-cup.app");
    EXPECT_EQ(page.value("app.bundleType"), "none");
    EXPECT_EQ(page.value("path.resolveDirectory", {{"directory", "appData"}}),
              (home_ / "data" / "gg.fairwind-cup.app").string());

    // Clicks go through the window while it ignores the cursor: only the
    // click after it stopped reaches the page.
    ASSERT_TRUE(shell.eval("main",
                           "window.clickPhase = 1; document.addEventListener('mousedown', () =>"
                           " window.fairwind.event.emit('test:click', window.clickPhase));"));
    std::mutex mutex;
    std::condition_variable clicked;
    std::vector<json> clicks;
    const ListenerId click_listener = shell.listen("test:click", [&](const json& phase) {
      {
        std::lock_guard lock(mutex);
        clicks.push_back(phase);
      }
      clicked.notify_all();
    });
    const auto info = *window_info(main);
    const std::string spot = std::to_string(info.x + info.width / 2) + " " + std::to_string(info.y + info.height / 2);
    ASSERT_EQ(page.value("window.setIgnoreCursorEvents", {{"value", true}}), nullptr);
    run_tool("xdotool mousemove " + spot + " click 1");
    ASSERT_EQ(page.value("window.setIgnoreCursorEvents", {{"value", false}}), nullptr);
    ASSERT_TRUE(shell.eval("main", "window.clickPhase = 2;"));
    ASSERT_EQ(page.value("app.name"), "Fairwind");  // the phase is set once a later call is answered
    run_tool("xdotool mousemove " + spot + " click 1");
    EXPECT_EQ(reports_.count("foreign-"), 0u);
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(clicked.wait_for(lock, 10s, [&] { return !clicks.empty(); }));
      EXPECT_EQ(clicks, std::vector<json>{2});
    }
    shell.unlisten(click_listener);

    // Dragging by the page's own title bar: the page asks on a press, the
    // window manager moves the window with the pointer.
    ASSERT_TRUE(
        shell.eval("main",
                   "document.addEventListener('mousedown', () => window.fairwind.window.startDragging()"
                   ".then(() => 'ok', (e) => String(e)).then((r) => window.fairwind.event.emit('test:drag', r)));"));
    std::promise<json> drag_started;
    auto drag_answer = drag_started.get_future();
    const ListenerId drag_listener =
        shell.listen("test:drag", [&drag_started, once = std::make_shared<std::once_flag>()](const json& result) {
          std::call_once(*once, [&] { drag_started.set_value(result); });
        });
    run_tool("xdotool mousemove " + spot + " mousedown 1");
    ASSERT_EQ(drag_answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(drag_answer.get(), "ok");
    run_tool("xdotool mousemove_relative -- 60 40 mousemove_relative -- 60 40 mouseup 1");
    EXPECT_TRUE(eventually([&] { return window_info(main)->x == info.x + 120 && window_info(main)->y == info.y + 80; }))
        << window_info(main)->x << "," << window_info(main)->y << " from " << info.x << "," << info.y;
    shell.unlisten(drag_listener);

    // Without a button held down there is nothing to drag.
    EXPECT_EQ(page.error("window.startDragging"),
              "command plugin:window|start_dragging failed: no mouse button is down: dragging starts while a button "
              "is pressed");

    // App-event listeners go with the page that registered them.
    const json listener{{"event", "back-button"}, {"handler", 9}};
    ASSERT_EQ(page.value("app.registerListener", listener), nullptr);
    ASSERT_TRUE(shell.eval("main", "location.href = 'fairwind://localhost/index.html?again'"));
    ASSERT_TRUE(
        eventually([&] { return page.call("app.name", {}, "main", 1s).value("href", "").ends_with("?again"); }));
    EXPECT_EQ(page.error("app.removeListener", listener),
              "command plugin:app|remove_listener failed: this page has no listener 9 for \"back-button\"");
  });
}

}  // namespace
}  // namespace fairwind::gui
