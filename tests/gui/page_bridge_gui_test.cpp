/*
 * Drives the real Linux shell through the bridge between its pages and the native side. F11
 * toggles the main window's full screen and is reported to the page, and calls from pages are
 * answered or rejected with fixed messages. A link to a foreign origin goes to the URI opener
 * instead of the main window, the application's own origin serves embedded files and passes its
 * access rule, and frames get no bridge. With plugins on, lists of bytes pass image and store
 * calls unchanged, while malformed ones are refused with their reasons.
 */
#include "gui_harness.hpp"

namespace fairwind::gui {
namespace {

using PageBridgeGuiTest = GuiTest;

// Asks on the main thread. Both a missing answer from is_fullscreen and a failed on_main count as
// not full screen, so eventually simply keeps polling.
bool fullscreen(LinuxShell& shell) {
  return GuiTest::on_main(shell, [&shell] { return shell.is_fullscreen("main").value_or(false); }).value_or(false);
}

TEST_F(PageBridgeGuiTest, F11TogglesMainFullScreenAndReachesThePage) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const unsigned long main = window_id(shell, "main");
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    EXPECT_FALSE(fullscreen(shell));

    // The press must reach the page (its "main:f11:null" report) and also change both the shell's
    // own flag and the window manager's _NET_WM_STATE_FULLSCREEN.
    run_tool("xdotool key F11");
    EXPECT_TRUE(reports_.wait_for("main:f11:null")) << reports_.all();
    EXPECT_TRUE(eventually([&] { return fullscreen(shell); }));
    EXPECT_TRUE(eventually([&] { return wm_state(main).find("_NET_WM_STATE_FULLSCREEN") != std::string::npos; }));

    run_tool("xdotool key F11");
    // Waits for the second occurrence, so the report from the first press cannot satisfy it.
    EXPECT_TRUE(reports_.wait_for("main:f11:null", 2)) << reports_.all();
    EXPECT_TRUE(eventually([&] { return !fullscreen(shell); }));
  });
}

TEST_F(PageBridgeGuiTest, CallsFromPagesAreAnsweredAsSpecified) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const unsigned long main = window_id(shell, "main");
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    // Emits test:run with a check name and waits for the page's report that begins with that name.
    // Failures come back as text, so EXPECT_EQ shows what went wrong.
    const auto check = [&](const char* name) -> std::string {
      if (!shell.emit("test:run", {{"check", name}})) return "emit failed";
      return reports_.wait_for(std::string(name) + ":").value_or("no answer to " + std::string(name));
    };

    EXPECT_EQ(check("unknown"), "unknown:rejected:command no_such_command not found");
    EXPECT_EQ(check("not-served"), "not-served:rejected:command plugin:store|get is not available");
    // The accepted range is that of an unsigned 64-bit number, 0 to 2^64 - 1.
    EXPECT_EQ(check("bad-args"),
              "bad-args:rejected:command plugin:event|listen: argument \"handler\" is invalid: expected a whole "
              "number from 0 to 18446744073709551615");

    // Each tray call resolves with null, and the main window's viewable flag then follows it.
    EXPECT_EQ(check("tray-hide"), "tray-hide:resolved:null");
    EXPECT_TRUE(eventually([&] { return window_info(main) && !window_info(main)->viewable; }));
    EXPECT_EQ(check("tray-show"), "tray-show:resolved:null");
    EXPECT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));

    // A link to an address that is not the program's own opens in the
    // player's browser; the main window stays on its page.
    auto opened = std::make_shared<Reports>();
    // The opener is set on the main thread. It captures the shared_ptr by value, so the opener the
    // shell keeps holds its own reference to the reports it writes to.
    ASSERT_TRUE(on_main(shell, [&shell, opened] {
      shell.set_uri_opener([opened](std::string_view uri) -> Status {
        opened->add(std::string(uri));
        return {};
      });
      return true;
    }));
    ASSERT_TRUE(shell.eval("main", "location.href = '" + foreign_->origin() + "/foreign'"));
    EXPECT_EQ(opened->wait_for("http").value_or("nothing opened"), foreign_->origin() + "/foreign");
    // A second "unknown" check, answered as the second such report, shows the main page still runs
    // and answers after the foreign navigation.
    ASSERT_TRUE(shell.emit("test:run", {{"check", "unknown"}}));
    EXPECT_EQ(reports_.wait_for("unknown:", 2).value_or("the main page did not answer"),
              "unknown:rejected:command no_such_command not found");
    EXPECT_TRUE(window_info(main)->viewable);

    // The application's own origin: served from the embedded files, and its
    // pages count as the program's own (a command only they may use passes
    // the access rule and reaches the built-in layer).
    std::promise<nlohmann::json> own_page;
    auto own_page_seen = own_page.get_future();
    // The seen flag lets only the first payload reach the promise, since a second set_value on a
    // std::promise throws.
    shell.listen("test:own-origin", [&own_page, seen = std::make_shared<bool>(false)](const nlohmann::json& payload) {
      if (!std::exchange(*seen, true)) own_page.set_value(payload);
    });
    ASSERT_TRUE(shell.eval("main", "location.href = 'fairwind://localhost/index.html'"));
    // The script is evaluated again on each poll until it lands in the fairwind: page. __asked
    // keeps that page from asking twice, and each poll waits up to 200 ms for the answer.
    ASSERT_TRUE(eventually([&] {
      // The loader page has no script of its own; the test looks from outside.
      (void)shell.eval("main",
                       "if (location.protocol === 'fairwind:' && !window.__asked) { window.__asked = true;"
                       "  Promise.all([fetch('/public/riot.txt').then((r) => r.text()).then((t) => t.length),"
                       "    window.fairwind.invoke('plugin:notification|notify', {}).catch((e) => e)])"
                       "  .then(([riot, notify]) => window.fairwind.event.emit('test:own-origin',"
                       "    { title: document.title, text: document.body.textContent.trim(), riot, notify })); }");
      return own_page_seen.wait_for(200ms) == std::future_status::ready;
    }));
    const auto own = own_page_seen.get();
    EXPECT_EQ(own["title"], "Fairwind");
    EXPECT_EQ(own["text"], "Loading Fairwind...");
    // The length of /public/riot.txt as served from the embedded files.
    EXPECT_EQ(own["riot"], 38);
    // This rejection is one the built-in layer gives for an unserved command, which the page
    // reaches only by passing the access rule.
    EXPECT_EQ(own["notify"], "command plugin:notification|notify is not available");

    // Frames inside a page get neither the global object nor the native side.
    ASSERT_TRUE(shell.eval("main", "location.href = '" + server_->origin() + "/framed'"));
    // The framed page's child frame reports that it has neither the global object nor the native
    // side.
    EXPECT_EQ(reports_.wait_for("child:").value_or("no report"), "child:global=undefined,native=undefined");
    // The foreign page never ran in the program's window.
    EXPECT_EQ(reports_.count("foreign-"), 0u);
    // all() lists each reported URI on its own line, so exactly one URI was opened.
    EXPECT_EQ(opened->all(), foreign_->origin() + "/foreign\n");
  });
}

// A list of bytes travels as bytes (image.new's pixels, and the pixels that
// image.rgba answers), everything else as the page wrote it.
TEST_F(PageBridgeGuiTest, ListsOfBytesTravelAsBytesAndOtherValuesAsTheyStand) {
  // Plugins are enabled so that the image and store commands are served.
  RunOptions run;
  run.plugins = true;
  run_program(run, [&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    ASSERT_TRUE(shell.eval("main", R"JS(
      (async () => {
        const f = window.fairwind;
        const refusal = (call) => call.then((v) => "resolved " + JSON.stringify(v), (e) => e);
        const pixels = [0, 1, 127, 128, 200, 255, 0, 9];
        const rid = await f.image.new({ rgba: pixels, width: 2, height: 1 });
        const store = await f.store.load({ path: "lists.json", autoSave: false });
        await f.store.set({ rid: store, key: "rgba", value: pixels });
        report("lists:" + JSON.stringify([
          await f.image.rgba({ rid }),
          await f.store.get({ rid: store, key: "rgba" }),
          await refusal(f.image.new({ rgba: [1, 256, 1.5, -1], width: 1, height: 1 })),
          await refusal(f.image.new({ rgba: "AAAA", width: 1, height: 1 })),
          await refusal(f.image.new({ rgba: [], width: 1, height: 1 })),
          await refusal(f.image.fromBytes({ bytes: [137, 80, 78, 71] })),
        ]));
      })().catch((e) => report("lists:error:" + e));
    )JS"));
    const std::string bad = "command plugin:image|new: argument \"rgba\" is invalid: ";
    // substr(6) drops "lists:". rgba and store.get both return the eight bytes, and 256, 1.5, -1
    // and a string are refused. An empty list fails against 1 x 1 x 4 = 4 bytes, and from_bytes
    // refuses bytes it cannot read.
    EXPECT_EQ(nlohmann::json::parse(reports_.wait_for("lists:").value_or("lists:null").substr(6)),
              (nlohmann::json{{0, 1, 127, 128, 200, 255, 0, 9},
                              {0, 1, 127, 128, 200, 255, 0, 9},
                              bad + "expected a list of whole numbers from 0 to 255",
                              bad + "expected a list of whole numbers from 0 to 255",
                              bad + "expected width x height x 4 = 4 bytes, got 0",
                              "command plugin:image|from_bytes failed: only PNG and JPEG images are read"}))
        << reports_.all();
  });
}

}  // namespace
}  // namespace fairwind::gui
