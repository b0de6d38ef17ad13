/*
 * Checks how page addresses are judged against the compiled-in origins: which pages count as
 * trusted, whether this build trusts loopback pages, where a navigation goes, and how a top-level
 * request for a foreign address is replaced in the web process. The last test drives a PageBridge
 * over a HeadlessShell to show that a command from a local page is refused with no effect without
 * loopback trust, while the same call with that trust hides the window.
 */
#include "bridge/trusted_origin.hpp"

#include <gtest/gtest.h>

#include "bridge/compiled_in_access.hpp"
#include "bridge/page_bridge.hpp"
#include "commands/registry.hpp"
#include "fairwind/settings.hpp"
#include "platform/headless/headless_shell.hpp"

namespace fairwind {
namespace {

// Taken from the same settings the program uses, so the cases follow the configured production
// domain.
const std::string kDomain = settings::production_domain;
const PageOrigins& kOrigins = compiled_in_page_origins();

TEST(TrustedOriginTest, LoopbackPagesAreTrustedOnlyWhenTheBuildLoadsThem) {
  const struct {
    std::string url;
    bool with_loopback;
    bool without_loopback;
  } cases[] = {
      {"fairwind://localhost/public/offline.html", true, true},
      {"https://" + kDomain + "/", true, true},
      {"https://test." + kDomain + "/preloader", true, true},
      {"http://localhost:5173/", true, false},
      {"http://127.0.0.1:47809/preloader", true, false},
      {"http://127.0.0.2:3000/", false, false},
      {"https://" + kDomain + ":8443/", false, false},
      {"https://evil.example/", false, false},
      {"about:blank", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_trusted_page_url(c.url, kOrigins, true), c.with_loopback) << c.url;
    EXPECT_EQ(is_trusted_page_url(c.url, kOrigins, false), c.without_loopback) << c.url;
  }
}

TEST(TrustedOriginTest, TheBuildTrustsLoopbackExactlyWhenItsTestOriginIsOnThisMachine) {
  // build_trusts_loopback has to agree with whether the build's test backend is on this machine;
  // the addresses below show that only http loopback counts, not https on localhost.
  EXPECT_EQ(build_trusts_loopback(), origin_is_loopback(settings::test_backend_origin));
  EXPECT_TRUE(origin_is_loopback("http://127.0.0.1:47809"));
  EXPECT_TRUE(origin_is_loopback("http://localhost:8080"));
  EXPECT_FALSE(origin_is_loopback("https://test." + kDomain));
  EXPECT_FALSE(origin_is_loopback("https://localhost:8080"));
}

// Three outcomes: trusted https and fairwind pages, and loopback pages with loopback trust, are
// followed in the window; other http and https addresses, in any letter case and including plain
// http of the own domain, open in the browser; every other scheme and the empty string is refused.
TEST(TrustedOriginTest, NavigationsStayOnTrustedAddressesOtherWebAddressesGoToTheBrowser) {
  const struct {
    std::string url;
    bool loopback;
    Navigation navigation;
  } cases[] = {
      {"https://" + kDomain + "/tournaments", false, Navigation::Follow},
      {"https://a.b." + kDomain + "/", false, Navigation::Follow},
      {"fairwind://localhost/index.html", false, Navigation::Follow},
      {"http://127.0.0.1:3000/", true, Navigation::Follow},
      {"http://127.0.0.1:3000/", false, Navigation::OpenInBrowser},
      {"http://localhost/", false, Navigation::OpenInBrowser},
      {"https://evil.example/login", true, Navigation::OpenInBrowser},
      {"HTTPS://Docs.Example/x?y#z", true, Navigation::OpenInBrowser},
      {"http://" + kDomain + "/", false, Navigation::OpenInBrowser},
      {"file:///etc/passwd", true, Navigation::Refuse},
      {"mailto:team@example.org", true, Navigation::Refuse},
      {"javascript:alert(1)", true, Navigation::Refuse},
      {"data:text/html,<p>x</p>", true, Navigation::Refuse},
      {"about:blank", true, Navigation::Refuse},
      {"ftp://files.example/", true, Navigation::Refuse},
      {"", true, Navigation::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.url, kOrigins, c.loopback), c.navigation) << c.url;
}

// What the web process sends in place of a request, told from the page's
// address and, for a redirect, the address it leaves.
TEST(TrustedOriginTest, OnlyATopLevelRequestForAForeignWebAddressIsStoppedInTheWebProcess) {
  const std::string own = "https://" + kDomain + "/tournaments";
  const std::string foreign = "https://evil.example/steal?x=1";
  // The two escape cases show the address a redirect leaves is matched after dropping the fragment
  // and unescaping only unreserved characters, hex digits in either case: %2e matches '.', %2F
  // matches %2f, but %2F does not match '/'.
  const struct {
    const char* what;
    std::string target;
    std::string page;
    std::optional<std::string> redirected_from;
    bool stopped;
  } cases[] = {
      {"script navigation of the page", foreign, foreign, std::nullopt, true},
      {"redirect of the page's load", foreign, own, own, true},
      {"plain-http address of the own domain", "http://" + kDomain + "/", "http://" + kDomain + "/", std::nullopt,
       true},
      // The engine writes the address a redirect leaves without the page's
      // fragment and with unreserved characters unescaped.
      {"redirect of a page with escapes and a fragment", foreign, own + "?to=a%2eb%2F#top", own + "?to=a.b%2f", true},
      {"redirect of another address that differs by an escaped slash", foreign, own + "?to=a%2Fb", own + "?to=a/b",
       false},
      {"the page's own load", own, own, std::nullopt, false},
      {"redirect within the own domain", "https://a." + kDomain + "/", own, own, false},
      {"a frame's load", foreign, own, std::nullopt, false},
      {"a frame's redirect", foreign, own, "https://video.example/embed", false},
      {"an image of the page", "https://cdn.example/a.png", own, std::nullopt, false},
      {"a page not yet known", foreign, "", std::nullopt, false},
      {"another scheme at the top", "ftp://files.example/", "ftp://files.example/", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Turns the owned optional string into the optional view the guard takes; the view points into
    // the case, which outlives the call.
    const auto from = c.redirected_from ? std::optional<std::string_view>(*c.redirected_from) : std::nullopt;
    // Loopback trust is off here; a replacement address comes back only for a foreign https target
    // that is the page itself or a redirect away from the page's own address, so frames,
    // subresources, an unknown page and other schemes pass.
    const auto sent = guard_top_level_request(c.target, c.page, from, kOrigins, false);
    EXPECT_EQ(sent.has_value(), c.stopped) << c.what;
    if (!sent) continue;
    // Nobody serves the address sent instead, and it still says where the
    // page meant to go.
    EXPECT_EQ(decide_navigation(*sent, kOrigins, true), Navigation::Refuse) << c.what;
    // refused_navigation_target recovers the first target from the replacement address, so the
    // refusal still carries where the page meant to go.
    EXPECT_EQ(refused_navigation_target(*sent), c.target) << c.what;
  }
  // Ordinary addresses, the bare prefix, a prefix with extra letters and the empty string yield no
  // target.
  for (const std::string uri : {"https://evil.example/", "fairwind-refused", "fairwind-refusedx:https://a/", ""})
    EXPECT_EQ(refused_navigation_target(uri), std::nullopt) << uri;
}

TEST(TrustedOriginTest, WithoutLoopbackTrustALocalPageGetsNoProgramCommand) {
  HeadlessShell shell;
  WindowSettings main;
  main.label = "main";
  ASSERT_TRUE(shell.create_window(main));
  PageListeners listeners;
  // Each call builds a new bridge with the given loopback trust but shares the shell and
  // listeners, so the window's visibility carries over from one call to the next.
  const auto call = [&](bool loopback) {
    std::vector<Answer> answers;
    Invocation invocation("tray_hide_main_window", nlohmann::json::object(),
                          [&answers](Answer answer) { answers.push_back(std::move(answer)); });
    PageBridge bridge(shell, command_handler(make_shared_state()), compiled_in_access_check(), kOrigins, listeners,
                      nullptr, nullptr, loopback);
    bridge.call({"main", "main", "http://localhost:3000/", true}, std::move(invocation));
    // The answer arrives only once the shell runs its queued tasks, so answers are counted after
    // run_tasks.
    shell.run_tasks();
    EXPECT_EQ(answers.size(), 1u);
    // An error answer stands for a missing one, so the comparisons below fail instead of reading
    // an empty vector.
    return answers.empty() ? Answer(std::unexpected("no answer")) : answers.front();
  };
  // The refused call comes first so that the still visible window shows the refusal had no effect.
  EXPECT_EQ(call(false), Answer(std::unexpected("command tray_hide_main_window refused: pages of "
                                                "http://localhost:3000 may not call the program's commands")));
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_EQ(call(true), Answer(nullptr));
  EXPECT_FALSE(shell.window("main")->visible);
}

}  // namespace
}  // namespace fairwind
