// A link, form, script navigation or redirect of a program window's page that
// leads to another origin: the player's browser gets the address, and the
// other origin not a single request from the window.
#include "gui_harness.hpp"
#include "permissions/access.hpp"
#include "support/log_capture.hpp"

namespace fairwind::gui {
namespace {

using NavigationGuiTest = GuiTest;

// Sends the main window to `uri` from the page's own script, out of any
// gesture of the player's (a timer more than a second later).
std::optional<std::string> navigate_by_script(LinuxShell& shell, const std::string& uri) {
  return GuiTest::browser_address_after(shell, "setTimeout(() => { location.href = '" + uri + "'; }, 1500)");
}

// `text` with every byte but letters and digits percent-encoded, for a query.
std::string percent_encoded(const std::string& text) {
  std::string encoded;
  for (const char c : text)
    encoded += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : fmt::format("%{:02X}", c);
  return encoded;
}

// Stands in for the player's browser: the addresses handed to it, in order;
// null when the shell could not be reached.
std::shared_ptr<Reports> browser_stand_in(LinuxShell& shell) {
  auto opened = std::make_shared<Reports>();
  const bool set = GuiTest::on_main(shell, [&shell, opened] {
                     shell.set_uri_opener([opened](std::string_view address) -> Status {
                       opened->add(std::string(address));
                       return {};
                     });
                     return true;
                   }).value_or(false);
  return set ? opened : nullptr;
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
    const auto opened = browser_stand_in(shell);
    ASSERT_TRUE(opened);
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
    EXPECT_EQ(navigate_by_script(shell, server_->origin() + "/leave?to=" + percent_encoded(by_redirect))
                  .value_or("nothing opened"),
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

// However a page hands addresses to the player's browser (shell.open, links it
// clicks, forms it sends, script navigations, redirects of its own origin), it
// hands at most ten a minute; the rest are dropped, each with a warning, and
// the other origin hears nothing.
TEST_F(NavigationGuiTest, APageHandsTheBrowserAtMostTenAddressesAMinuteWhateverTheWay) {
  const test::CapturedLog log("warn");
  const auto dropped = [&log] {
    return std::ranges::count_if(log.messages(), [](const std::string& m) {
      return m.find("an address was not handed to the browser") != std::string::npos;
    });
  };
  RunOptions run;
  run.plugins = true;
  run_program(run, [&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const auto opened = browser_stand_in(shell);
    ASSERT_TRUE(opened);
    // shell.open is for the program's own pages; this one is served by the test.
    ASSERT_TRUE(GuiTest::on_main(shell, [&shell] {
                  shell.set_access_check([](auto&&...) -> Status { return {}; });
                  return true;
                }).value_or(false));
    const std::string foreign = foreign_->origin() + "/foreign";
    const std::string redirect = server_->origin() + "/leave?to=" + percent_encoded(foreign + "?redirect=1");
    ASSERT_TRUE(shell.eval("main", "const foreign = '" + foreign + "', redirect = '" + redirect + "';" + R"JS(
      (async () => {
        for (let i = 0; i < 4; ++i) await window.fairwind.invoke("plugin:shell|open", { path: foreign + "?open=" + i });
        for (let i = 0; i < 13; ++i) {
          const a = document.createElement("a");
          a.href = foreign + "?link=" + i;
          document.body.append(a);
          a.click();
        }
        // One form: the engine sends only the last of forms sent at once.
        const f = document.createElement("form");
        f.method = "post";
        f.action = foreign + "?form=1";
        document.body.append(f);
        f.submit();
        setTimeout(() => { location.href = foreign + "?script=1"; }, 1500);
        setTimeout(() => { location.href = redirect; }, 3000);
        report("burst:done");
      })().catch((e) => report("burst:error:" + e));
    )JS"));
    EXPECT_EQ(reports_.wait_for("burst:").value_or("no report"), "burst:done");
    // Each of the 20 addresses is either handed over or dropped.
    EXPECT_TRUE(eventually([&] { return dropped() >= 10; }, 20s)) << dropped() << " dropped";
    EXPECT_TRUE(eventually([&] {
      return std::ranges::count_if(server_->requests(),
                                   [](const std::string& r) { return r.starts_with("GET /leave"); }) == 1;
    }));
    EXPECT_EQ(opened->count("http"), 10u) << opened->all();
    EXPECT_EQ(opened->wait_for("http", 5).value_or("nothing opened"), foreign + "?link=0");
    ASSERT_TRUE(shell.eval("main", "settle('open-after', window.fairwind.invoke('plugin:shell|open', { path: '" +
                                       foreign + "?late=1' }))"));
    EXPECT_EQ(reports_.wait_for("open-after:").value_or("no report"),
              "open-after:rejected:command plugin:shell|open refused: the page opened 10 addresses in the last minute "
              "already");
    EXPECT_EQ(opened->count("http"), 10u) << opened->all();
    EXPECT_TRUE(foreign_->requests().empty()) << foreign_->requests().front();
  });
}

// A link is handed to the browser each time the player follows it, and one
// that came when the page had no opening left is not taken for handed over:
// followed again once the page has openings again, it opens.
TEST_F(NavigationGuiTest, ALinkOpensEachTimeItIsFollowedWhileThePageHasOpeningsLeft) {
  const test::CapturedLog log("warn");
  const auto dropped = [&log] {
    return std::ranges::count_if(log.messages(), [](const std::string& m) {
      return m.find("an address was not handed to the browser") != std::string::npos;
    });
  };
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    const auto opened = browser_stand_in(shell);
    ASSERT_TRUE(opened);
    const auto follow = [&](const std::string& link) {
      return shell.eval("main", "{ const a = document.createElement('a'); a.href = '" + link +
                                    "'; document.body.append(a); a.click(); }");
    };
    const std::string foreign = foreign_->origin() + "/foreign";
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(follow(foreign + "?link=" + std::to_string(i)));
    ASSERT_TRUE(eventually([&] { return opened->count("http") == 10; })) << opened->all();
    const std::string again = foreign + "?again=1";
    ASSERT_TRUE(follow(again));
    ASSERT_TRUE(eventually([&] { return dropped() == 1; })) << opened->all();

    // The page's minute has passed: it has its openings again.
    ASSERT_TRUE(on_main(shell, [this] {
                  plugin_host_->openings = std::make_shared<OpeningBudget>();
                  return true;
                }).value_or(false));
    ASSERT_TRUE(follow(again));
    EXPECT_EQ(opened->wait_for(again).value_or("nothing opened"), again);
    ASSERT_TRUE(follow(again));
    EXPECT_EQ(opened->wait_for(again, 2).value_or("opened once"), again);
    EXPECT_EQ(opened->count("http"), 12u) << opened->all();
    EXPECT_EQ(dropped(), 1);
    EXPECT_TRUE(foreign_->requests().empty()) << foreign_->requests().front();
  });
}

}  // namespace
}  // namespace fairwind::gui
