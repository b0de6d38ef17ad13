/*
 * Pins the compile-time settings and the application context built from them. The checks cover the
 * lengths and prefixes of the settings and the content security policy's seven directives in
 * order. They also cover the updater plugin settings, with their base64 encoding, and the
 * context's config, package info and icons. split and utf8_characters are local helpers that let
 * the assertions inspect text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/app_config.hpp"
#include "context/context.hpp"
#include "context/icon.hpp"
#include "fairwind/settings.hpp"

namespace fairwind {
namespace {

// Always returns at least one piece: an empty text gives {""}, and adjacent separators give empty
// pieces. Example: split("a; b", "; ") finds the separator at 1, pushes "a", moves start to 3,
// then finds none and pushes "b".
std::vector<std::string> split(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    out.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + sep.size();
  }
}

// Counts UTF-8 characters by skipping continuation bytes (top bits 10). A three-byte em dash
// therefore counts once, so 64 bytes become 62 characters.
std::size_t utf8_characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(Settings, HaveTheStatedShapes) {
  EXPECT_EQ(std::string(settings::production_domain).size(), 15u);
  EXPECT_EQ(std::string(settings::identifier).size(), 19u);
  EXPECT_EQ(std::string(settings::production_backend_origin), std::string("https://") + settings::production_domain);
}

// Splits on "; " to check the directive names in order and the exact connect-src list. The last
// two checks rule out an empty directive or a doubled space.
TEST(ContentSecurityPolicy, HasSevenDirectivesInOrder) {
  const auto csp = content_security_policy(settings::production_domain);
  EXPECT_EQ(csp.size(), 432u);
  EXPECT_TRUE(csp.starts_with("default-src "));
  EXPECT_TRUE(csp.ends_with(settings::production_domain));
  const auto directives = split(csp, "; ");
  const std::vector<std::string> names = {"default-src", "connect-src", "img-src",  "style-src",
                                          "script-src",  "font-src",    "frame-src"};
  ASSERT_EQ(directives.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(directives[i].starts_with(names[i] + " ")) << i;
  EXPECT_EQ(directives[1],
            "connect-src 'self' https://*.fairwind-cup.gg https://fairwind-cup.gg "
            "https://127.0.0.1:* wss://*.fairwind-cup.gg wss://fairwind-cup.gg ws://localhost:* "
            "http://localhost:*");
  EXPECT_EQ(csp.find(";;"), std::string::npos);
  EXPECT_EQ(csp.find("  "), std::string::npos);
}

// The dumped text fixes key order and the endpoint URL. The last three lines pin the base64
// encoder: "ab" has one padding sign, "abc" has none.
TEST(UpdaterSettingsTest, EndpointsBeforePubkeyAndNothingElse) {
  const auto settings = updater_settings(settings::production_domain, settings::updater_public_key_file);
  const auto text = settings.dump();
  EXPECT_TRUE(text.starts_with(R"({"endpoints":["https://fairwind-cup.gg/api/desktop-update"],"pubkey":")")) << text;
  EXPECT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings["endpoints"][0].get<std::string>().size(), 42u);
  EXPECT_EQ(settings["pubkey"].get<std::string>().size(), 152u);
  // Base64 of a known text, to pin the encoder (both padding lengths).
  EXPECT_EQ(updater_settings("d", "untrusted comment: x\nRWQ\n")["pubkey"], "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRCg==");
  EXPECT_EQ(updater_settings("d", "ab")["pubkey"], "YWI=");
  EXPECT_EQ(updater_settings("d", "abc")["pubkey"], "YWJj");
}

// Checks every field of the built context against the settings and the fixed expected values.
TEST(AppContextTest, HoldsTheCompiledInFacts) {
  const AppContext context = build_app_context(embedded_assets());
  const AppConfig& config = context.config;
  EXPECT_EQ(config.product_name, "Fairwind");
  EXPECT_EQ(config.version, settings::version);
  EXPECT_EQ(config.identifier, settings::identifier);
  EXPECT_FALSE(config.schema);
  EXPECT_FALSE(config.main_binary_name);
  EXPECT_TRUE(config.app.windows.empty());
  EXPECT_FALSE(config.app.tray);
  EXPECT_TRUE(config.app.with_global_api);
  EXPECT_FALSE(config.app.security.freeze_prototype);
  EXPECT_FALSE(config.app.security.dev_csp);
  EXPECT_EQ(config.app.security.csp, content_security_policy(settings::production_domain));
  ASSERT_TRUE(config.build.dev_url);
  EXPECT_EQ(config.build.dev_url->href(), "http://localhost:3000/");
  EXPECT_EQ(config.build.dev_url->port, 3000);
  EXPECT_EQ(config.build.frontend_dist, "./dist");
  EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.ico"}));
  ASSERT_EQ(config.plugins.size(), 1u);
  EXPECT_EQ(config.plugins.at("updater"),
            updater_settings(settings::production_domain, settings::updater_public_key_file));

  const PackageInfo& info = context.package_info;
  EXPECT_EQ(info.name, "Fairwind");
  EXPECT_EQ(info.version.to_string(), settings::version);
  EXPECT_EQ(info.authors, "");
  EXPECT_EQ(info.package_name, "fairwind-desktop");
  EXPECT_EQ(info.description, "Fairwind Desktop \xE2\x80\x94 LCU integration for tournament auto-advance");
  EXPECT_EQ(info.description.size(), 64u);
  EXPECT_EQ(utf8_characters(info.description), 62u);
  EXPECT_NE(info.description.find(" \xE2\x80\x94 "), std::string::npos);

  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.tray_icon);
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32u);
  EXPECT_EQ(context.default_window_icon->height, 32u);
  // 4096 bytes is 32 × 32 pixels × 4 bytes each.
  EXPECT_EQ(context.default_window_icon->size, 4096u);
  // Referred to in place, not copied.
  EXPECT_EQ(context.default_window_icon->pixels, window_icon_pixels().data());
  ASSERT_TRUE(context.global_api_scripts);
  EXPECT_EQ(context.global_api_scripts->size(), 9u);
  ASSERT_TRUE(context.assets);
}

TEST(WindowIcon, IsAVisibleOpaqueDiscOnTransparentCorners) {
  const auto& px = window_icon_pixels();
  // Reads the fourth byte of each 4-byte pixel as alpha. For (16, 16): (16 × 32 + 16) × 4 + 3 =
  // 2115.
  auto alpha = [&](int x, int y) { return px[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
}

}  // namespace
}  // namespace fairwind
