// The key-value stores of the real program's pages: each window's page has
// its own budget of them, and a page that reloads lets its stores go.
#include "gui_harness.hpp"

namespace fairwind::gui {
namespace {

using StoreGuiTest = GuiTest;

// Has the page of `window` load `count` stores named <prefix>0.json, ... one
// after another, and waits for its report "<prefix>:<loaded>" (with the
// refusal after it when one was refused).
std::string load_stores(LinuxShell& shell, Reports& reports, const std::string& window, const std::string& prefix,
                        int count) {
  const std::string script = "(async () => { let n = 0; try { for (let i = 0; i < " + std::to_string(count) +
                             "; ++i) { await window.fairwind.store.load({ path: '" + prefix +
                             "' + i + '.json' }); ++n; } report('" + prefix + ":' + n); } catch (e) { report('" +
                             prefix + ":' + n + ':' + e); } })()";
  if (!shell.eval(window, script)) return "eval failed";
  return reports.wait_for(prefix + ":").value_or("no report " + prefix);
}

TEST_F(StoreGuiTest, EachWindowsPageHoldsItsOwnStoresAndAReloadLetsThemGo) {
  RunOptions run;
  run.plugins = true;
  run_program(run, [&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    EXPECT_EQ(load_stores(shell, reports_, "main", "main-a", 17),
              "main-a:16:command plugin:store|load failed: the page holds 16 stores already, the most it may");
    // The main window's sixteen do not lock the overlay's page out.
    EXPECT_EQ(load_stores(shell, reports_, "overlay", "overlay-a", 16), "overlay-a:16");

    // After a reload the main window's page has its sixteen again.
    ASSERT_TRUE(shell.eval("main", "location.reload()"));
    ASSERT_TRUE(reports_.wait_for("main:ready", 2)) << reports_.all();
    EXPECT_EQ(load_stores(shell, reports_, "main", "main-b", 16), "main-b:16");
  });
}

}  // namespace
}  // namespace fairwind::gui
