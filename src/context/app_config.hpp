// The program's compiled-in application configuration and package
// information. Built once by build_app_context and never changed.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "fairwind/settings.hpp"
#include "url/url.hpp"
#include "version/semver.hpp"

namespace fairwind {

struct WindowConfig {};  // the configuration declares no window

// Which directives of a served page's policy the shell may extend.
struct CspModification {
  bool disabled = false;                // false: every directive may be extended
  std::vector<std::string> directives;  // directives exempt from extension
};

// Off by default, with no allowed paths.
struct AssetProtocol {
  bool enabled = false;
  std::vector<std::string> allowed_paths;
};

enum class PagePattern { Brownfield, Isolation };

// build_app_config sets only csp here. dev_csp and headers stay absent, and the pattern stays
// Brownfield.
struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  CspModification csp_modification;
  AssetProtocol asset_protocol;
  PagePattern pattern = PagePattern::Brownfield;
  std::vector<std::string> capabilities;
  std::optional<std::map<std::string, std::string>> headers;
};

struct TrayConfig {};

// build_app_config turns on only with_global_api. windows stays empty and tray stays absent.
struct AppSettings {
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  std::optional<TrayConfig> tray;
  bool macos_private_api = false;
  bool with_global_api = false;
  bool gtk_app_id = false;
};

// build_app_config fills only dev_url and frontend_dist, which it sets to "./dist". The remaining
// fields keep their defaults.
struct BuildSettings {
  std::optional<std::string> runner;
  std::optional<Url> dev_url;
  std::optional<std::string> frontend_dist;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;
};

using ExtraFiles = std::unordered_map<std::string, std::string>;

struct WindowsBundle {
  std::optional<std::string> digest_algorithm;
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> timestamp_url;
  bool tsp = false;
  // This default is kept as the text "downloadBootstrapper (silent)" because build_app_config does
  // not set it.
  std::string webview_install_mode = "downloadBootstrapper (silent)";
  bool allow_downgrades = true;
  std::optional<std::string> wix;
  std::optional<std::string> nsis;
  std::optional<std::string> sign_command;
};

struct LinuxBundle {
  bool appimage_bundle_media_framework = false;
  ExtraFiles appimage_files;
  ExtraFiles deb_files;
  // The release is kept as text, "1" by default, while the epoch is numeric.
  std::string rpm_release = "1";
  std::uint32_t rpm_epoch = 0;
  std::optional<std::string> rpm_compression;
  ExtraFiles rpm_files;
};

struct MacBundle {
  std::string minimum_system_version = "10.13";
  bool hardened_runtime = true;
  ExtraFiles files;
  // With the defaults, the disk-image window is 660 by 400, and the two item positions are (180,
  // 170) and (480, 170), which share the second value.
  std::uint32_t dmg_window_width = 660;
  std::uint32_t dmg_window_height = 400;
  std::pair<std::int32_t, std::int32_t> dmg_app_position{180, 170};
  std::pair<std::int32_t, std::int32_t> dmg_applications_folder_position{480, 170};
  // When absent, no window position is set.
  std::optional<std::pair<std::int32_t, std::int32_t>> dmg_window_position;
  std::optional<std::string> dmg_background;
};

// build_app_config sets only icons here, to four paths: three PNG sizes and one .ico.
struct BundleSettings {
  bool active = true;
  bool use_local_tools_dir = false;
  bool create_updater_artifacts = false;
  std::string targets = "all";
  std::vector<std::string> icons;
  std::optional<std::string> publisher, homepage, copyright, license, license_file, category, file_associations,
      short_description, long_description, resources, external_bin;
  WindowsBundle windows;
  LinuxBundle linux;
  MacBundle macos;
  std::string ios_minimum_system_version = "14.0";
  // The Android minimum SDK defaults to 24, and the version code stays absent unless it is set.
  std::uint32_t android_min_sdk_version = 24;
  std::optional<std::uint32_t> android_version_code;
  bool android_auto_increment_version_code = false;
};

// build_app_config fills product_name from kProductName, version from kVersionText and identifier
// from settings::identifier. schema and main_binary_name stay absent.
struct AppConfig {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  // Plug-in name to its settings; "updater" holds the UpdaterSettings object.
  std::unordered_map<std::string, nlohmann::json> plugins;
};

// build_package_info leaves authors empty and sets package_name to "fairwind-desktop".
struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The content-security policy of served pages for a production domain.
std::string content_security_policy(std::string_view production_domain);

// The updater plug-in's settings object: {"endpoints": [...], "pubkey": ...}.
nlohmann::json updater_settings(std::string_view production_domain, std::string_view public_key_file);

// Builds the configuration from the compiled-in settings. A parse failure of
// the development address is returned as an error.
[[nodiscard]] std::expected<AppConfig, std::string> build_app_config(std::string_view dev_url);
// Parses the text as SemVer and returns a prefixed error text on failure.
[[nodiscard]] std::expected<PackageInfo, std::string> build_package_info(std::string_view version_text);

inline constexpr std::string_view kProductName = "Fairwind";
// The same version text feeds both AppConfig::version and, through compiled_in_sources, the
// package version.
inline constexpr std::string_view kVersionText = settings::version;
// This is the default development address that compiled_in_sources supplies to build_app_context.
inline constexpr std::string_view kDevUrl = "http://localhost:3000/";

}  // namespace fairwind
