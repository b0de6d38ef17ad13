// A link or form of a program window's page that leads to another origin:
// the player's browser gets the address, and the other origin not a single
// request from the window.
#include "gui_harness.hpp"

namespace fairwind::gui {
namespace {

using NavigationGuiTest = GuiTest;

TEST_F(NavigationGuiTest, AForeignLinkOrFormSendsNoRequestFromTheWindow) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    auto opened = std::make_shared<Reports>();
    ASSERT_TRUE(on_main(shell, [&shell, opened] {
                  shell.set_uri_opener([opened](std::string_view address) -> Status {
                    opened->add(std::string(address));
                    return {};
                  });
                  return true;
                }).value_or(false));
    const std::string link = foreign_->origin() + "/foreign?by=link";
    ASSERT_TRUE(shell.eval(
        "main", "const a = document.createElement('a'); a.href = '" + link + "'; document.body.append(a); a.click();"));
    EXPECT_EQ(opened->wait_for("http").value_or("nothing opened"), link);

    const std::string form = foreign_->origin() + "/foreign?by=form";
    ASSERT_TRUE(shell.eval("main", "const f = document.createElement('form'); f.method = 'post'; f.action = '" + form +
                                       "'; const i = document.createElement('input'); i.name = 'secret'; i.value = 'x';"
                                       " f.append(i); document.body.append(f); f.submit();"));
    EXPECT_EQ(opened->wait_for("http", 2).value_or("nothing opened"), form);
    // The window stays on its page, and the other origin heard nothing.
    EXPECT_EQ(reports_.count("main:at:"), 1u) << reports_.all();
    EXPECT_TRUE(foreign_->requests().empty()) << foreign_->requests().front();
  });
}

}  // namespace
}  // namespace fairwind::gui
