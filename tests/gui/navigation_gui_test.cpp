// A link, form, script navigation or redirect of a program window's page that
// leads to another origin: the player's browser gets the address, and the
// other origin not a single request from the window.
#include "gui_harness.hpp"
#include "permissions/access.hpp"

namespace fairwind::gui {
namespace {

using NavigationGuiTest = GuiTest;

// Sends the main window to `uri` from the page's own script, out of any
// gesture of the player's (a timer more than a second later).
std::optional<std::string> navigate_by_script(LinuxShell& shell, const std::string& uri) {
  return GuiTest::browser_address_after(shell, "setTimeout(() => { location.href = '" + uri + "'; }, 1500)");
}

// The windows and the navigation guard in their web processes decide by the
// permission records of the program's context, made once: with records that
// trust the other server, its address is followed like the program's own.
TEST_F(NavigationGuiTest, TheWindowsAndTheirWebProcessesFollowTheContextsRecords) {
  RunOptions run;
  run.access = [] {
    std::string data(compiled_in_permission_data());
    const std::string localhost = "http://localhost:*";
    data.replace(data.find(localhost), localhost.size(), "http://127.0.0.2:*");
    return build_access_control_from(data, settings::production_domain);
  };
  run_program(run, [&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    EXPECT_EQ(shell.navigation_to(foreign_->origin() + "/"), Navigation::Follow);
    EXPECT_EQ(shell.navigation_to("http://localhost:5173/"), Navigation::OpenInBrowser);
    ASSERT_TRUE(shell.eval(
        "main", "setTimeout(() => { location.href = '" + foreign_->origin() + "/foreign?by=script'; }, 1500)"));
    EXPECT_TRUE(eventually(
        [&] { return std::ranges::count(foreign_->requests(), std::string("GET /foreign?by=script")) == 1; }, 20s))
        << reports_.all();
  });
}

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

TEST_F(NavigationGuiTest, AScriptNavigationOrRedirectToAnotherOriginSendsNoRequestFromTheWindow) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const std::string by_script = foreign_->origin() + "/foreign?by=script";
    EXPECT_EQ(navigate_by_script(shell, by_script).value_or("nothing opened"), by_script);

    // The window's own origin answers with a redirect to the other one.
    const std::string by_redirect = foreign_->origin() + "/foreign?by=redirect";
    std::string encoded;
    for (const char c : by_redirect)
      encoded += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : fmt::format("%{:02X}", c);
    EXPECT_EQ(navigate_by_script(shell, server_->origin() + "/leave?to=" + encoded).value_or("nothing opened"),
              by_redirect);
    EXPECT_EQ(
        std::ranges::count_if(server_->requests(), [](const std::string& r) { return r.starts_with("GET /leave"); }),
        1);

    // The window stays on its page, which still runs, and the other origin
    // heard nothing of it.
    ASSERT_TRUE(shell.eval("main", "fetch('/report', {method: 'POST', body: 'main:alive'})"));
    EXPECT_TRUE(reports_.wait_for("main:alive")) << reports_.all();
    EXPECT_EQ(reports_.count("main:at:"), 1u) << reports_.all();
    EXPECT_TRUE(foreign_->requests().empty()) << foreign_->requests().front();

    // Frames of the page still load what they load, from any origin.
    ASSERT_TRUE(shell.eval("main", "setTimeout(() => { const frame = document.createElement('iframe'); frame.src = '" +
                                       foreign_->origin() + "/child'; document.body.append(frame); }, 1500)"));
    EXPECT_TRUE(
        eventually([&] { return std::ranges::count(foreign_->requests(), std::string("GET /child")) == 1; }, 15s));
  });
}

}  // namespace
}  // namespace fairwind::gui
