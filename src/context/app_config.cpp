/*
 * Builds the compiled-in application configuration and package information from the settings: the
 * page policy, the updater plug-in object, the development address, the front-end directory and
 * the bundle icons. A parse failure of the development address or of the version comes back as an
 * error text with a prefix naming which one failed.
 */
#include "context/app_config.hpp"

#include <fmt/format.h>

#include "backend/endpoints.hpp"
#include "fairwind/settings.hpp"
#include "text/base64.hpp"

namespace fairwind {

std::string content_security_policy(std::string_view pd) {
  return fmt::format(
      "default-src 'self' https://*.{0} https://{0}; "
      "connect-src 'self' https://*.{0} https://{0} https://127.0.0.1:* wss://*.{0} wss://{0} ws://localhost:* "
      "http://localhost:*; "
      "img-src 'self' https: data: blob:; "
      "style-src 'self' 'unsafe-inline'; "
      "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
      "font-src 'self' https: data:; "
      "frame-src 'self' https://*.{0}",
      pd);
}

nlohmann::json updater_settings(std::string_view production_domain, std::string_view public_key_file) {
  nlohmann::json settings = nlohmann::json::object();
  settings["endpoints"] = nlohmann::json::array({update_manifest_url(fmt::format("https://{}", production_domain))});
  // The pubkey value is the base64 text of the key file string passed in.
  settings["pubkey"] = base64_encode(public_key_file);
  return settings;
}

std::expected<AppConfig, std::string> build_app_config(std::string_view dev_url_text) {
  AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersionText);
  config.identifier = settings::identifier;
  config.app.security.csp = content_security_policy(settings::production_domain);
  config.app.with_global_api = true;

  // An unparsable address returns the error "invalid development address: " plus the parser's
  // text, and the partly filled config is dropped.
  auto dev_url = Url::parse(dev_url_text);
  if (!dev_url) return std::unexpected("invalid development address: " + dev_url.error());
  config.build.dev_url = std::move(*dev_url);
  config.build.frontend_dist = "./dist";

  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  config.plugins.emplace("updater", updater_settings(settings::production_domain, settings::updater_public_key_file));
  return config;
}

std::expected<PackageInfo, std::string> build_package_info(std::string_view version_text) {
  PackageInfo info;
  info.name = std::string(kProductName);
  // The version text must parse as SemVer, or "invalid package version: " plus the parser's text
  // is returned.
  auto version = SemVer::parse(version_text);
  if (!version) return std::unexpected("invalid package version: " + version.error());
  info.version = std::move(*version);
  info.description = settings::package_description;
  info.package_name = "fairwind-desktop";
  return info;
}

}  // namespace fairwind
