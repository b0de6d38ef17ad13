/*
 * Tests serve_asset, which turns a request path into a body, a MIME type and a
 * Content-Security-Policy header, plus its helpers asset_key_for_request and asset_mime_type. A
 * request is decoded into a key. On a miss it falls back, with .html added for /overlay and to the
 * loader page /index.html for unknown paths, and each fallback writes a debug log line. For pages,
 * the configured policy is extended with the page's script hashes and with a fresh nonce for each
 * style element, and the placeholders in the body are replaced by those nonces. Other files get no
 * policy. OwnedTable supplies small tables for cases the compiled-in folder does not contain.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "assets/owned_table.hpp"
#include "context/app_config.hpp"
#include "fairwind/settings.hpp"
#include "log/log.hpp"

namespace fairwind {
namespace {

using testing::OwnedTable;

// The policy built from the production domain; page tests expect it extended, while non-page files
// expect no policy.
const std::string kPolicy = content_security_policy(settings::production_domain);

// Nonces are random: tests compare policies with each nonce written as N.
std::string with_nonces_masked(const std::string& text) {
  static const std::regex nonce("'nonce-[0-9]+'");
  return std::regex_replace(text, nonce, "'nonce-N'");
}

// The nonces a served body carries, in document order.
std::vector<std::string> body_nonces(const std::string& body) {
  // Captures only the digits, so each nonce can be rebuilt as the 'nonce-…' source the policy
  // should list.
  static const std::regex attribute("nonce=\"([0-9]+)\"");
  std::vector<std::string> nonces;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), attribute); it != std::sregex_iterator(); ++it) {
    nonces.push_back((*it)[1]);
  }
  return nonces;
}

// The stored page a served body came from: nonces back to the style token.
std::string as_stored(const std::string& body) {
  static const std::regex attribute("nonce=\"[0-9]+\"");
  return std::regex_replace(body, attribute, "nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"");
}

// Replaces only the first occurrence and records a test failure if the text is absent, so an
// expected policy cannot silently equal its input.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Joins hash sources as they appear in a policy, each preceded by one blank, for appending after
// the script-src sources.
std::string hash_list(const EmbeddedAssets& assets, std::string_view page) {
  std::string list;
  for (const auto& hash : assets.csp_hashes(page)) list.append(" ").append(hash.source);
  return list;
}

// Each request must serve the stored bytes of the given key with the MIME type of that key's
// extension; as_stored undoes the nonces added to pages. Query and fragment are dropped, and %3D
// decodes to '='. A path that matches nothing, whether by case or after '..', falls back to the
// loader page. The team picture is still served as image/png.
TEST(ServeAsset, RequestPathsFindTheirFiles) {
  const EmbeddedAssets assets = embedded_assets();
  struct Case {
    const char* request;
    const char* key;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/overlay", "/overlay.html", "text/html"},
      {"overlay", "/overlay.html", "text/html"},
      {"/public/offline", "/public/offline.html", "text/html"},
      {"/public/riot.txt", "/public/riot.txt", "text/plain"},
      {"/public/sw.js?v=3#top", "/public/sw.js", "text/javascript"},
      {"/public/ranks/Rank%3DGold.png", "/public/ranks/Rank=Gold.png", "image/png"},
      {"/public/team/quillon.png", "/public/team/quillon.png", "image/png"},
      {"/public/banners/result-fon.jpg", "/public/banners/result-fon.jpg", "image/jpeg"},
      {"/public/route-graph-layout.json", "/public/route-graph-layout.json", "application/json"},
      {"/public/logo/logowhite.svg", "/public/logo/logowhite.svg", "image/svg+xml"},
      {"/tournaments/42", "/index.html", "text/html"},
      {"/Index.html", "/index.html", "text/html"},
      {"/../server.js", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto served = serve_asset(assets, kPolicy, c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->mime_type, c.mime);
    EXPECT_EQ(as_stored(served->body), *assets.get(c.key));
  }
}

// Debug lines are collected through a sink. A direct hit logs none, /overlay logs one fallback,
// and an unknown path logs three. The /overlay line must quote both the request and the key it
// resolved to. Afterwards the sink is cleared and logging is re-read from the environment so later
// tests are unaffected.
TEST(ServeAsset, FallbacksAreLoggedAtDebugLevel) {
  std::vector<std::string> lines;
  log::init({{{"", log::Level::Debug}}, log::Style::Never});
  log::set_sink([&](log::Level level, std::string_view, std::string_view line) {
    if (level == log::Level::Debug) lines.emplace_back(line);
  });
  const EmbeddedAssets assets = embedded_assets();
  struct Case {
    const char* request;
    std::size_t fallbacks;
  };
  const Case cases[] = {{"/index.html", 0}, {"/overlay", 1}, {"/tournaments/42", 3}};
  for (const auto& c : cases) {
    lines.clear();
    ASSERT_TRUE(serve_asset(assets, kPolicy, c.request).has_value());
    EXPECT_EQ(lines.size(), c.fallbacks) << c.request;
  }
  lines.clear();
  serve_asset(assets, kPolicy, "/overlay");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"/overlay\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"/overlay.html\""), std::string::npos) << lines[0];
  log::set_sink({});
  log::init(log::config_from_environment());
}

// The expected policy is kPolicy with the page's csp_hashes appended to script-src, and with one
// 'nonce-…' per body nonce appended to style-src in body order. The loader has no style element,
// so its style-src stays unchanged. No placeholder may remain in any served body.
TEST(ServeAsset, PagePoliciesListHashesAndOneNoncePerStyleElement) {
  const EmbeddedAssets assets = embedded_assets();
  const std::string script_src = "script-src 'self' 'unsafe-inline' 'unsafe-eval'";
  const std::string style_src = "style-src 'self' 'unsafe-inline'";
  struct Case {
    const char* request;
    const char* page;
    std::size_t style_nonces;
  };
  const Case cases[] = {
      {"/overlay", "/overlay.html", 1},
      {"/public/overlay.html", "/public/overlay.html", 1},
      {"/public/offline.html", "/public/offline.html", 1},
      {"/", "/index.html", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto served = serve_asset(assets, kPolicy, c.request);
    ASSERT_TRUE(served.has_value());
    const auto nonces = body_nonces(served->body);
    ASSERT_EQ(nonces.size(), c.style_nonces);
    std::string style_sources;
    for (const auto& nonce : nonces) style_sources += " 'nonce-" + nonce + "'";
    // Hashes go at the end of the existing script-src text and nonces at the end of style-src,
    // each inside its own directive.
    const std::string expected = replaced(replaced(kPolicy, script_src, script_src + hash_list(assets, c.page)),
                                          style_src, style_src + style_sources);
    EXPECT_EQ(served->content_security_policy, expected);
    EXPECT_EQ(served->body.find(kStyleNoncePlaceholder), std::string::npos);
  }
}

// Scripts, text and images get an empty policy string even though a policy is configured.
TEST(ServeAsset, FilesThatAreNotPagesGetNoPolicy) {
  const EmbeddedAssets assets = embedded_assets();
  for (const char* request : {"/public/sw.js", "/server.js", "/public/riot.txt", "/public/icons/icon-192x192.png"}) {
    const auto served = serve_asset(assets, kPolicy, request);
    ASSERT_TRUE(served.has_value()) << request;
    EXPECT_EQ(served->content_security_policy, "") << request;
  }
}

// Two style elements get two different nonces, listed in body order after the existing style-src
// sources. With no global or page hashes, no script-src is added to the policy.
TEST(ServeAsset, EachStyleElementGetsItsOwnNonce) {
  const std::string token(kStyleNoncePlaceholder);
  // The page is stored already marked, as prepare_page would leave it, and listed in the page
  // table with an empty hash list.
  const auto table = OwnedTable::of_texts(
      {{"/two.html", "<style nonce=\"" + token + "\">a{}</style><style nonce=\"" + token + "\">b{}</style>"}},
      {{"/two.html", {}}});
  const auto served = serve_asset(table.assets(), "style-src 'self'", "/two");
  ASSERT_TRUE(served.has_value());
  const auto nonces = body_nonces(served->body);
  ASSERT_EQ(nonces.size(), 2u);
  EXPECT_NE(nonces[0], nonces[1]);
  EXPECT_EQ(served->content_security_policy, "style-src 'self' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[1] + "'");
}

// Checks how directives are edited. A missing script-src or style-src is created with 'self'.
// 'self' is added where script-src lacks it. style-src is left alone when the page has no style
// element. Directive names match without case. Extra blanks and empty directives collapse into ";
// " separators. A script placeholder adds a script nonce ahead of the global hashes, which come
// ahead of the page's own.
TEST(ServeAsset, PolicyIsExtendedAsItsDirectivesRequire) {
  const std::string style_token(kStyleNoncePlaceholder);
  const std::string script_token(kScriptNoncePlaceholder);
  const std::string styled = "<style nonce=\"" + style_token + "\">a{}</style>";
  // Fixed hash sources, one global and one per page; the cases check only where they land.
  const std::string global = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
  const std::string own = "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='";
  struct Case {
    const char* name;
    std::string policy;
    std::string page;
    std::vector<std::string> page_hashes;
    std::string expected;
  };
  const Case cases[] = {
      {"directives created when missing",
       "default-src 'self'",
       styled,
       {},
       "default-src 'self'; script-src 'self' " + global + "; style-src 'self' 'nonce-N'"},
      {"'self' added to a directive that lacks it",
       "script-src https://cdn.example; style-src 'none'",
       "<p></p>",
       {own},
       "script-src https://cdn.example 'self' " + global + " " + own + "; style-src 'none'"},
      {"names compared without case", "SCRIPT-SRC 'self'", "<p></p>", {}, "SCRIPT-SRC 'self' " + global},
      {"blanks and empty directives tidied",
       "  default-src   'self' ;; script-src 'self'  ",
       "<p></p>",
       {},
       "default-src 'self'; script-src 'self' " + global},
      {"a script token gets a script nonce before the hashes",
       "script-src 'self'",
       "<script nonce=\"" + script_token + "\" src=\"/a.js\"></script>",
       {own},
       "script-src 'self' 'nonce-N' " + global + " " + own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One page per case, with `global` as the only global hash, so it leads every script-src list
    // of hashes.
    const auto table = OwnedTable::of_texts({{"/page.html", c.page}}, {{"/page.html", c.page_hashes}}, {global});
    const auto served = serve_asset(table.assets(), c.policy, "/page.html");
    ASSERT_TRUE(served.has_value());
    // Masking makes the random nonces comparable; the expected strings use 'nonce-N'.
    EXPECT_EQ(with_nonces_masked(served->content_security_policy), c.expected);
  }
}

// An empty configured policy gives an empty header, even for a page with style elements and
// hashes.
TEST(ServeAsset, NoConfiguredPolicyMeansNoHeader) {
  const auto served = serve_asset(embedded_assets(), "", "/overlay.html");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->content_security_policy, "");
}

// A half-length stream fails to decode, so that file is absent to get and to serve_asset, by exact
// name or without .html, and does not fall back to the loader. An unknown path still gets the
// loader. Without /index.html, or with no files at all, a miss returns no value.
TEST(ServeAsset, BrokenOrMissingFilesAreNotFound) {
  auto broken = testing::brotli_compress("<p>broken</p>");
  broken.resize(broken.size() / 2);
  const OwnedTable table({{"/index.html", testing::brotli_compress("<p>home</p>")}, {"/broken.html", broken}}, {}, {});
  const EmbeddedAssets assets = table.assets();
  EXPECT_FALSE(assets.get("/broken.html").has_value());
  EXPECT_FALSE(serve_asset(assets, kPolicy, "/broken.html").has_value());
  EXPECT_FALSE(serve_asset(assets, kPolicy, "/broken").has_value());
  EXPECT_EQ(serve_asset(assets, kPolicy, "/elsewhere")->body, "<p>home</p>");

  const auto without_loader = OwnedTable::of_texts({{"/a.svg", "<svg/>"}});
  EXPECT_FALSE(serve_asset(without_loader.assets(), kPolicy, "/elsewhere").has_value());
  const auto empty = OwnedTable::of_texts({});
  EXPECT_FALSE(serve_asset(empty.assets(), kPolicy, "/").has_value());
}

// A leading slash is added. The query and fragment are cut at whichever of '?' or '#' comes first.
// %XX is decoded with hex in either case. An escape without two hex digits is kept literally.
TEST(AssetKeyForRequest, Forms) {
  struct Case {
    const char* request;
    const char* key;
  };
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"index.html", "/index.html"},
      {"/a?b=c#d", "/a"},
      {"/a#d?b", "/a"},
      {"/%41%62%2e", "/Ab."},
      {"/bad%zz", "/bad%zz"},
      {"/end%4", "/end%4"},
      {"/end%", "/end%"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_key_for_request(c.request), c.key) << c.request;
}

// The extension is compared without case. A final name with no dot, as in /dir.d/file, or an
// unknown extension gives application/octet-stream.
TEST(AssetMimeType, ByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/A.HTML", "text/html"},
      {"/public/sw.js", "text/javascript"},
      {"/package.json", "application/json"},
      {"/x.svg", "image/svg+xml"},
      {"/x.png", "image/png"},
      {"/x.jpg", "image/jpeg"},
      {"/x.txt", "text/plain"},
      {"/noextension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_mime_type(c.path), c.mime) << c.path;
}

}  // namespace
}  // namespace fairwind
